/* Leaves the file named by TARNWICK_PROBE_MARKER when it is loaded into a process. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void probe_loaded(void)
{
    const char *marker = getenv("TARNWICK_PROBE_MARKER");
    if (marker && *marker) {
        FILE *f = fopen(marker, "w");
        if (f) {
            fputs("loaded\n", f);
            fclose(f);
        }
    }
}

int probe_driver_marker(void) { return 1; }
