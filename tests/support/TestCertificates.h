#pragma once

// Throwaway certificates for the TLS tests (make-test-certificates.sh beside this file says which),
// made in a private temporary folder when first asked for and removed when the test program ends.
// The target that includes this defines TARNWICK_TEST_CERTIFICATES as the script's path.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TestCertificates
{
public:
    static const TestCertificates &get()
    {
        static const TestCertificates c;
        return c;
    }
    bool ok() const { return m_ok; }
    std::string dir() const { return m_dir; }
    // ca.pem, server.pem/.key, other.pem/.key, self.pem/.key
    std::string file(const std::string &name) const { return m_dir + "/" + name; }

    ~TestCertificates()
    {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

private:
    TestCertificates()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-tls-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_dir = pattern;
        const std::string command = std::string("sh '") + TARNWICK_TEST_CERTIFICATES + "' '" + m_dir + "'";
        m_ok = std::system(command.c_str()) == 0;
    }

    std::string m_dir;
    bool m_ok = false;
};

} // namespace testsupport
