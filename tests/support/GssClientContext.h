#pragma once

// A client's side of an integrated login's handshake: GSS-API with the ticket cache that
// KRB5CCNAME names, for the tests and benchmarks that log in to tarnwick-sim with Kerberos.

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class GssClientContext
{
public:
    GssClientContext(const std::string &service, OM_uint32 flags) : m_flags(flags)
    {
        OM_uint32 minor = 0;
        gss_buffer_desc name{service.size(), const_cast<char *>(service.data())};
        gss_import_name(&minor, &name, GSS_KRB5_NT_PRINCIPAL_NAME, &m_target);
    }
    ~GssClientContext()
    {
        OM_uint32 minor = 0;
        if (m_context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &m_context, GSS_C_NO_BUFFER);
        gss_release_name(&minor, &m_target);
    }
    GssClientContext(const GssClientContext &) = delete;
    GssClientContext &operator=(const GssClientContext &) = delete;

    // The next token to send; empty when GSS-API has none (or failed: see status()).
    std::vector<uint8_t> step(const std::vector<uint8_t> &reply = {})
    {
        OM_uint32 minor = 0;
        gss_buffer_desc input{reply.size(), const_cast<uint8_t *>(reply.data())};
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        m_status = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &m_context, m_target, GSS_C_NO_OID, m_flags, 0,
                                        GSS_C_NO_CHANNEL_BINDINGS, reply.empty() ? GSS_C_NO_BUFFER : &input, nullptr,
                                        &output, nullptr, nullptr);
        std::vector<uint8_t> token(static_cast<uint8_t *>(output.value),
                                   static_cast<uint8_t *>(output.value) + output.length);
        gss_release_buffer(&minor, &output);
        return token;
    }
    OM_uint32 status() const { return m_status; }

private:
    OM_uint32 m_flags;
    OM_uint32 m_status = GSS_S_FAILURE;
    gss_name_t m_target = GSS_C_NO_NAME;
    gss_ctx_id_t m_context = GSS_C_NO_CONTEXT;
};

} // namespace testsupport
