// The transfer layer's URL splitting, wire escaping and error texts.
#include "platform/Internet.h"

#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

namespace {

using platform::UrlComponents;

// Checks how a URL is taken apart, what is escaped before it goes out, and which requests are
// refused. CrackUrl fills a UrlComponents and an error code: host and credentials come out
// decoded, while path and query keep their escapes as written. EscapeForWire works on CP932 bytes
// and leaves valid escapes alone. Only the request test uses a connection, to a loopback server
// whose request count shows what was really sent.
TEST(CrackUrl, Parts)
{
    // A missing port follows the scheme, 80 or 443, and a missing path becomes "/". The fragment
    // is cut at "#" even when a "?" follows it, so "#frag?x" adds nothing to the query.
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        unsigned port;
        const char* path;
        const char* extra;
    } cases[] = {
        {"http://example.jp/a/b.html?x=1&y=2", "http", "example.jp", 80, "/a/b.html", "?x=1&y=2"},
        {"HTTPS://Example.JP", "https", "Example.JP", 443, "/", ""},
        {"http://h:8080?q", "http", "h", 8080, "/", "?q"},
        {"http://user:pw@h/p", "http", "h", 80, "/p", ""},
        {"http://h/p%20q/r%2Fs?a=%41%2B&b=%26#frag?x", "http", "h", 80, "/p%20q/r%2Fs", "?a=%41%2B&b=%26"},
        {"http://ex%61mple.jp/%7e", "http", "example.jp", 80, "/%7e", ""},
        {"http://h/p#f", "http", "h", 80, "/p", ""},
        {"http://[::1]:81/v6", "http", "[::1]", 81, "/v6", ""},
        {"http://h/%zz", "http", "h", 80, "/%zz", ""},
    };
    for (const Case& c : cases) {
        UrlComponents u;
        // Starting at -1 shows that success writes 0 itself.
        int error = -1;
        ASSERT_TRUE(platform::CrackUrl(c.url, u, error)) << c.url;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(u.scheme, c.scheme) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
        EXPECT_EQ(u.extra, c.extra) << c.url;
    }
}

TEST(CrackUrl, CredentialsOfTheUrlAreDecoded)
{
    // The last "@" ends the credentials and the first ":" divides them, each part being decoded
    // afterwards: "b%6Fb%40x:p%3Aw@rd@h:81" gives "bob@x", "p:w@rd" and host "h". A password
    // without a user name is dropped.
    struct Case {
        const char* url;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://h/p", "", ""},
        {"http://bob:secret@h/p", "bob", "secret"},
        {"http://bob@h/", "bob", ""},
        {"http://b%6Fb%40x:p%3Aw@rd@h:81/", "bob@x", "p:w@rd"},
        {"http://:secret@h/", "", ""},
    };
    for (const Case& c : cases) {
        UrlComponents u;
        int error = 0;
        ASSERT_TRUE(platform::CrackUrl(c.url, u, error)) << c.url;
        EXPECT_EQ(u.userName, c.user) << c.url;
        EXPECT_EQ(u.password, c.password) << c.url;
        EXPECT_EQ(u.host, "h") << c.url;
    }
}

TEST(CrackUrl, Refusals)
{
    // Because the host is decoded, an escaped line break or slash in it must be refused just like
    // a raw one. Ports 0 and 65536 lie just outside the valid range.
    struct Case {
        const char* url;
        int error;
    } cases[] = {
        {"ftp://h/", platform::inet::kUnrecognizedScheme}, {"javascript://x", platform::inet::kUnrecognizedScheme},
        {"h/p", platform::inet::kInvalidUrl},           {"://h", platform::inet::kInvalidUrl},
        {"http://", platform::inet::kInvalidUrl},       {"http://h:0/", platform::inet::kInvalidUrl},
        {"http://h:65536/", platform::inet::kInvalidUrl}, {"http://h:8x/", platform::inet::kInvalidUrl},
        {"http://a b/", platform::inet::kInvalidUrl},   {"http://h\r\nX: 1/", platform::inet::kInvalidUrl},
        {"http://[::1/", platform::inet::kInvalidUrl},  {"http://h%0D%0AX:%201/", platform::inet::kInvalidUrl},
        {"http://h%2F/", platform::inet::kInvalidUrl},
    };
    for (const Case& c : cases) {
        UrlComponents u;
        int error = 0;
        EXPECT_FALSE(platform::CrackUrl(c.url, u, error)) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
    }
    UrlComponents u;
    int error = 0;
    // With its leading slash the path is 2049 characters here and is refused; the 2047 characters
    // below still pass.
    EXPECT_FALSE(platform::CrackUrl("http://h/" + std::string(2048, 'p'), u, error));
    EXPECT_TRUE(platform::CrackUrl("http://h/" + std::string(2046, 'p'), u, error));
}

TEST(EscapeForWire, OnlyWhatMayNotGoRaw)
{
    // "%2B" is already an escape and stays, but the "%" before a quote is not and becomes "%25".
    // The byte 5C is escaped here as the trail of 95, while a backslash of its own stays raw.
    EXPECT_EQ(platform::EscapeForWire("/a b/\x95\x5C?q=%2B&r=%\"<>#"), "/a%20b/%95%5C?q=%2B&r=%25\"<>%23");
    EXPECT_EQ(platform::EscapeForWire("/p?x=1&y=a+b;c=d~e|{}^`\\"), "/p?x=1&y=a+b;c=d~e|{}^`\\");
    EXPECT_EQ(platform::EscapeForWire("/\r\n\t\x7F\x80\xFF%2f%zz"), "/%0D%0A%09%7F%80%FF%2f%25zz");
    // a lead byte before a byte that is no trail leaves that byte alone
    EXPECT_EQ(platform::EscapeForWire("/\x83|\x81/x"), "/%83%7C%81/x");
}

// A control byte in a header line or the user agent would end the line early and
// start a header of its own: such a request is refused before anything is sent.
TEST(InternetRequest, HeaderTextWithControlBytesIsRefused)
{
    testsupport::PrepareLoopbackClient();
    testsupport::LoopbackServer server([](const testsupport::SeenRequest&) { return testsupport::TextReply("ok"); });
    // CR LF between two headers is the one control sequence let through; a bare LF, a tab or 7F
    // refuses the request.
    struct Case {
        std::string agent, headers;
        bool sent;
    } cases[] = {
        {"Ie5.5 0/HTTP", "X-A: 1\r\nX-B: 2", true},
        {"ag\nX-Injected: 1", "", false},
        {"ag\rX", "", false},
        {"ag\x7F", "", false},
        {"Ie5.5 0/HTTP", "X-A: 1\nX-Injected: 1", false},
        {"Ie5.5 0/HTTP", "X-A: 1\r\nX-B: \x01", false},
        {"Ie5.5 0/HTTP", "X-A: \t1", false},
    };
    for (const Case& c : cases) {
        auto session = std::make_shared<platform::InternetSession>(c.agent);
        auto connection = platform::InternetConnect(*session, "127.0.0.1", server.Port(), "", "");
        ASSERT_TRUE(connection);
        // The server counts over all rows, so each row compares the difference: 1 when sent, 0
        // when refused.
        size_t before = server.RequestCount();
        platform::InternetRequest request(session, *connection, "GET", "/h", platform::inet::kFlagReload);
        EXPECT_EQ(request.Send(c.headers, ""), c.sent) << c.agent << "|" << c.headers;
        EXPECT_EQ(request.LastError(), c.sent ? 0 : platform::inet::kInvalidHeader) << c.agent << "|" << c.headers;
        EXPECT_EQ(server.RequestCount() - before, c.sent ? 1u : 0u);
    }
}

TEST(InternetErrorText, KnownAndUnknown)
{
    EXPECT_EQ(platform::InternetErrorText(12029), "(Cannot connect)");
    EXPECT_EQ(platform::InternetErrorText(12045), "(Invalid CA Cert)");
    EXPECT_EQ(platform::InternetErrorText(12159), "(TCP/IP not installed)");
    // Codes without a text of their own, 0 included, share one fallback.
    EXPECT_EQ(platform::InternetErrorText(12157), "(Unknown WININET error)");
    EXPECT_EQ(platform::InternetErrorText(0), "(Unknown WININET error)");
}

} // namespace
