// Bytes that are no proper Shift-JIS (stray lead bytes, NUL, controls) through the
// launcher's decisions, the value rules, the text crossing and the information window.
#include "support/FakeUI.h"

#include "app/forms/DataForm.h"
#include "app/controls/SpinBtns.h"
#include "platform/ShellOpen.h"
#include "platform/qt/QtText.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <random>

namespace {

// Feeds pseudo-random byte strings to the launcher's decisions, the value rules, the text
// conversion and the information window, and checks what must hold for any input. RandomBytes
// draws a length and then each byte from a fixed pool. Both tests seed their own generator with a
// constant, so an extra draw in the middle of a loop changes every later case of that test.
std::string RandomBytes(std::mt19937& rng, size_t maxLength)
{
    // Mostly the bytes that matter: lead bytes, "\", ":", ".", "@", "/", digits, NUL.
    static constexpr unsigned char kPool[] = {0x81, 0x9F, 0xE0, 0xFC, 0x5C, 0x3A, 0x2E, 0x40, 0x2F,
                                              0x30, 0x39, 0x00, 0x0A, 0x0D, 0x7F, 0x80, 0xA0, 0xFD,
                                              'h',  't',  'p',  's',  'a',  '-',  ' ',  0xFF, 0x7E};
    // Both ends of the range are included, so an empty string is a possible case.
    std::string s(std::uniform_int_distribution<size_t>(0, maxLength)(rng), '\0');
    for (auto& c : s)
        c = static_cast<char>(kPool[std::uniform_int_distribution<size_t>(0, sizeof kPool - 1)(rng)]);
    return s;
}

} // namespace

TEST(HostileInput, DecisionsAndRulesNeverBreak)
{
    std::mt19937 rng(17);
    namespace vr = app::controls::valuerules;
    for (int i = 0; i < 3000; ++i) {
        const std::string s = RandomBytes(rng, 40);
        for (const std::string& target : {s, "http://" + s, "https://x.jp/" + s, s + "@example.jp"}) {
            const auto request = platform::OpenUrlRequest(target);
            if (request) {
                ASSERT_EQ(request->argv.size(), 2u);
                // A NUL inside the address would cut it short once it is handed on as a C string.
                EXPECT_EQ(request->argv[1].find('\0'), std::string::npos);
                // A leading "-" could be taken for an option by the opened program.
                EXPECT_NE(request->argv[1].front(), '-');
            }
        }
        const auto file = platform::OpenFileRequest(s);
        if (file) {
            EXPECT_EQ(file->argv[1].front(), '/');
        }
        for (bool time : {false, true}) {
            vr::Read(s, 2, time);
            // An empty string has no first character to pass, so '1' takes its place.
            vr::Classify(s, s.size() / 2, s.empty() ? '1' : s[0], 2, time);
        }
        EXPECT_NO_THROW(platform::qt::FromQ(platform::qt::ToQ(s)));
    }
}

TEST(HostileInput, InformationWindowTakesAnyBytes)
{
    testsupport::FakeUI ui;
    app::TDataDispForm form;
    std::mt19937 rng(4);
    for (int i = 0; i < 50; ++i) {
        const std::string s = RandomBytes(rng, 200);
        form.PageFetched(s, s, s);
        form.SetOutputData(s + s);
        // The search text has to be queued before Find1Click asks for it.
        ui.inputAnswers.push_back({true, RandomBytes(rng, 3)});
        form.Find1Click();
        for (int k = 0; k < 5; ++k)
            form.FindNext();
    }
    EXPECT_FALSE(form.HTMLRawText->toPlainText().isEmpty());
}
