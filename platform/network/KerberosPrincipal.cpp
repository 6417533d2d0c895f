#include "KerberosPrincipal.h"
#include "KerberosFiles.h"

#if defined(PLATFORM_HAVE_KRB5)
#include <krb5.h>
#endif

namespace db {

QString DefaultKerberosPrincipal()
{
#if defined(PLATFORM_HAVE_KRB5)
    QString result;
    // A cache that is no regular file is not opened: the library would wait on it.
    if (!KerberosFilesProblem().isEmpty())
        return result;
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return result;
    krb5_ccache cache = nullptr;
    if (krb5_cc_default(context, &cache) == 0) {
        krb5_principal principal = nullptr;
        if (krb5_cc_get_principal(context, cache, &principal) == 0) {
            char *name = nullptr;
            if (krb5_unparse_name(context, principal, &name) == 0) {
                result = QString::fromUtf8(name);
                krb5_free_unparsed_name(context, name);
            }
            krb5_free_principal(context, principal);
        }
        krb5_cc_close(context, cache);
    }
    krb5_free_context(context);
    return result;
#else
    return QString();
#endif
}

} // namespace db
