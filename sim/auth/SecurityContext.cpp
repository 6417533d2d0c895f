#include "sim/auth/SecurityContext.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

namespace sim::auth {

namespace {

// GSS-API's own words for a status: the major code's, then the mechanism's (the Kerberos error).
std::string statusText(OM_uint32 major, OM_uint32 minor)
{
    std::string text;
    auto append = [&](OM_uint32 code, int type) {
        OM_uint32 context = 0;
        do {
            OM_uint32 m = 0;
            gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
            if (gss_display_status(&m, code, type, GSS_C_NO_OID, &context, &message) != GSS_S_COMPLETE)
                break;
            if (!text.empty())
                text += ": ";
            text.append(static_cast<const char *>(message.value), message.length);
            gss_release_buffer(&m, &message);
        } while (context != 0);
    };
    append(major, GSS_C_GSS_CODE);
    if (minor != 0)
        append(minor, GSS_C_MECH_CODE);
    return text;
}

} // namespace

struct SecurityContext::State
{
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    gss_name_t service = GSS_C_NO_NAME;

    ~State()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credential != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &credential);
        if (service != GSS_C_NO_NAME)
            gss_release_name(&minor, &service);
    }
};

SecurityContext::SecurityContext(std::string keytab, std::string service)
    : m_state(std::make_unique<State>()), m_keytab(std::move(keytab)), m_service(std::move(service))
{
}

SecurityContext::~SecurityContext() = default;

SecurityContext::Step SecurityContext::accept(const uint8_t *token, size_t size)
{
    Step step;
    if (m_done) {
        step.reason = "the security context is already settled";
        return step;
    }
    if (size == 0 || size > MaxSspiTokenBytes) {
        m_done = true;
        step.reason = "SSPI token of " + std::to_string(size) + " bytes (1 to "
                      + std::to_string(MaxSspiTokenBytes) + " are taken)";
        return step;
    }
    OM_uint32 major = GSS_S_COMPLETE;
    OM_uint32 minor = 0;
    State &s = *m_state;
    if (s.credential == GSS_C_NO_CREDENTIAL) {
        // Only this service's key: a ticket for any other principal, even one in the same keytab,
        // is refused.
        gss_buffer_desc name{m_service.size(), const_cast<char *>(m_service.data())};
        major = gss_import_name(&minor, &name, GSS_KRB5_NT_PRINCIPAL_NAME, &s.service);
        if (GSS_ERROR(major)) {
            m_done = true;
            step.reason = "service name " + m_service + ": " + statusText(major, minor);
            return step;
        }
        const std::string keytab = "FILE:" + m_keytab;
        gss_key_value_element_desc element{"keytab", keytab.c_str()};
        gss_key_value_set_desc store{1, &element};
        major = gss_acquire_cred_from(&minor, s.service, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_ACCEPT, &store,
                                      &s.credential, nullptr, nullptr);
        if (GSS_ERROR(major)) {
            m_done = true;
            step.reason = "no key for " + m_service + " in " + m_keytab + ": " + statusText(major, minor);
            return step;
        }
    }

    gss_buffer_desc input{size, const_cast<uint8_t *>(token)};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    major = gss_accept_sec_context(&minor, &s.context, s.credential, &input, GSS_C_NO_CHANNEL_BINDINGS, &client,
                                   nullptr, &output, nullptr, nullptr, nullptr);
    if (output.length > 0)
        step.reply.assign(static_cast<uint8_t *>(output.value), static_cast<uint8_t *>(output.value) + output.length);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &output);

    if (GSS_ERROR(major)) {
        m_done = true;
        step.state = Step::Failed;
        step.reply.clear(); // the client hears of the refusal from the login's error
        step.reason = statusText(major, minor);
        if (client != GSS_C_NO_NAME)
            gss_release_name(&ignored, &client);
        return step;
    }
    if (major & GSS_S_CONTINUE_NEEDED) {
        step.state = Step::Continue;
        if (client != GSS_C_NO_NAME)
            gss_release_name(&ignored, &client);
        return step;
    }

    m_done = true;
    gss_buffer_desc display = GSS_C_EMPTY_BUFFER;
    if (client == GSS_C_NO_NAME || GSS_ERROR(gss_display_name(&minor, client, &display, nullptr))) {
        step.state = Step::Failed;
        step.reply.clear();
        step.reason = "the client's name cannot be read";
    } else {
        step.state = Step::Complete;
        step.principal.assign(static_cast<const char *>(display.value), display.length);
        gss_release_buffer(&ignored, &display);
    }
    if (client != GSS_C_NO_NAME)
        gss_release_name(&ignored, &client);
    return step;
}

} // namespace sim::auth
