// The transfer layer's URL splitting, wire escaping and error texts.
#include "platform/Internet.h"

#include <gtest/gtest.h>

namespace {

using platform::UrlComponents;

TEST(CrackUrl, Parts)
{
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
        {"http://h/p%20q?a=%41%2B#frag?x", "http", "h", 80, "/p q", "?a=A+"},
        {"http://h/p#f", "http", "h", 80, "/p", ""},
        {"http://[::1]:81/v6", "http", "[::1]", 81, "/v6", ""},
        {"http://h/%zz", "http", "h", 80, "/%zz", ""},
    };
    for (const Case& c : cases) {
        UrlComponents u;
        int error = -1;
        ASSERT_TRUE(platform::CrackUrl(c.url, u, error)) << c.url;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(u.scheme, c.scheme) << c.url;
        EXPECT_EQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_EQ(u.path, c.path) << c.url;
        EXPECT_EQ(u.extra, c.extra) << c.url;
        EXPECT_EQ(u.userName, "") << "credentials in a URL are never taken";
    }
}

TEST(CrackUrl, Refusals)
{
    struct Case {
        const char* url;
        int error;
    } cases[] = {
        {"ftp://h/", platform::inet::kUnrecognizedScheme}, {"javascript://x", platform::inet::kUnrecognizedScheme},
        {"h/p", platform::inet::kInvalidUrl},           {"://h", platform::inet::kInvalidUrl},
        {"http://", platform::inet::kInvalidUrl},       {"http://h:0/", platform::inet::kInvalidUrl},
        {"http://h:65536/", platform::inet::kInvalidUrl}, {"http://h:8x/", platform::inet::kInvalidUrl},
        {"http://a b/", platform::inet::kInvalidUrl},   {"http://h\r\nX: 1/", platform::inet::kInvalidUrl},
        {"http://[::1/", platform::inet::kInvalidUrl},
    };
    for (const Case& c : cases) {
        UrlComponents u;
        int error = 0;
        EXPECT_FALSE(platform::CrackUrl(c.url, u, error)) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
    }
    UrlComponents u;
    int error = 0;
    EXPECT_FALSE(platform::CrackUrl("http://h/" + std::string(2048, 'p'), u, error));
    EXPECT_TRUE(platform::CrackUrl("http://h/" + std::string(2046, 'p'), u, error));
}

TEST(EscapeForWire, OnlyWhatMayNotGoRaw)
{
    EXPECT_EQ(platform::EscapeForWire("/a b/\x95\x5C?q=%2B&r=%\"<>#"), "/a%20b/%95%5C?q=%2B&r=%25%22%3C%3E%23");
    EXPECT_EQ(platform::EscapeForWire("/p?x=1&y=a+b;c=d~e"), "/p?x=1&y=a+b;c=d~e");
    EXPECT_EQ(platform::EscapeForWire("/\r\n"), "/%0D%0A");
}

TEST(InternetErrorText, KnownAndUnknown)
{
    EXPECT_EQ(platform::InternetErrorText(12029), "(Cannot connect)");
    EXPECT_EQ(platform::InternetErrorText(12045), "(Invalid CA Cert)");
    EXPECT_EQ(platform::InternetErrorText(12159), "(TCP/IP not installed)");
    EXPECT_EQ(platform::InternetErrorText(12157), "(Unknown WININET error)");
    EXPECT_EQ(platform::InternetErrorText(0), "(Unknown WININET error)");
}

} // namespace
