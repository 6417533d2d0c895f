/* A loadable library that is not the network module: it lacks its entry point. */
int network_module_stand_in(void) { return 1; }
