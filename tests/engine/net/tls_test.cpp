// The peer of an https request is verified: a server with a certificate nobody vouches for is refused.
#include "engine/core/routine.h"
#include "engine/net/web_request.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace engine {
namespace {

// A throw-away key and a self-signed certificate for 127.0.0.1, written as PEM files.
bool WriteSelfSigned(const std::string& certFile, const std::string& keyFile)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        return false;
    }
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        return false;
    }
    std::FILE* certOut = std::fopen(certFile.c_str(), "wb");
    std::FILE* keyOut = std::fopen(keyFile.c_str(), "wb");
    const bool written = certOut && keyOut && PEM_write_X509(certOut, cert.get()) &&
                         PEM_write_PrivateKey(keyOut, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    if (certOut) {
        std::fclose(certOut);
    }
    if (keyOut) {
        std::fclose(keyOut);
    }
    return written;
}

Routine Fetch(std::string url, bool* done, bool* succeeded, long* status, std::string* error)
{
    WebRequest request(std::move(url), 5);
    co_await request.Send();
    *succeeded = request.Succeeded();
    *status = request.Status();
    *error = request.Error();
    *done = true;
}

TEST(TlsTest, UnverifiedPeerIsRefused)
{
    Net::ResetForTests();
    kavero::testing::TempDir dir;
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    ASSERT_TRUE(WriteSelfSigned(cert, key));

    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool done = false;
    bool succeeded = true;
    long status = -1;
    std::string error;
    Scheduler::Main().Start(
        Fetch("https://127.0.0.1:" + std::to_string(port) + "/ok", &done, &succeeded, &status, &error));
    EXPECT_TRUE(kavero::testing::PumpUntil([&] { return done; }));
    server.stop();
    thread.join();

    EXPECT_FALSE(succeeded);
    EXPECT_EQ(status, 0);
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST(TlsTest, HandshakeWithAPlainPortFailsAtOnce)
{
    Net::ResetForTests();
    kavero::testing::TestServer plain;
    plain.Http().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });
    plain.Start();
    const std::string port = plain.Url().substr(plain.Url().rfind(':') + 1);

    bool done = false;
    bool succeeded = true;
    long status = -1;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    Scheduler::Main().Start(Fetch("https://127.0.0.1:" + port + "/ok", &done, &succeeded, &status, &error));
    EXPECT_TRUE(kavero::testing::PumpUntil([&] { return done; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error.rfind("TLS handshake failed: ", 0), 0u) << error;
}

} // namespace
} // namespace engine
