// Adds a certificate to the machine's Root store, so that the system trusts
// what it signs: scripts/test-windows makes the local test server's CA
// trusted in its fresh Wine prefix with it.
// Usage: add_root_cert <certificate file, PEM or DER>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Needs <windows.h> first.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The DER bytes of a PEM file's first certificate, or the file as it is.
std::vector<BYTE> der_of(const std::string& file) {
    if (file.find("-----BEGIN") == std::string::npos) {
        return {file.begin(), file.end()};
    }
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(file.size());
    if (!::CryptStringToBinaryA(file.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                nullptr, nullptr)) {
        return {};
    }
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(file.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                nullptr, nullptr)) {
        return {};
    }
    der.resize(size);
    return der;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: add_root_cert <certificate file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::vector<BYTE> der = der_of(content.str());
    if (!in || der.empty()) {
        std::fprintf(stderr, "add_root_cert: %s holds no certificate\n", argv[1]);
        return 1;
    }
    HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) {
        std::fprintf(stderr, "add_root_cert: the machine's Root store does not open (error %lu)\n",
                     ::GetLastError());
        return 1;
    }
    const BOOL added = ::CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = added ? 0 : ::GetLastError();
    ::CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "add_root_cert: %s was not added (error %lu)\n", argv[1], error);
        return 1;
    }
    std::printf("add_root_cert: %s is in the machine's Root store\n", argv[1]);
    return 0;
}
