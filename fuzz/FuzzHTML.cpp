// Fuzz target: the HTML-to-text renderer, tag clipping, forms and the link helpers over
// any page. The first byte picks the renderer's options; the rest is the page.
#include "common/HTMLParse.h"
#include "common/HTMLibs.h"
#include "common/VarMgr.h"

#include "FuzzSupport.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzsupport::Silence silence;
    const int options = data[0];
    const std::string html(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view base = "http://127.0.0.1/a/b/page.html?q=1";

    THTMLParse parse;
    parse.ResetTagActions();
    parse.SetPage(std::string(base), html);
    (void)parse.PageText(options);
    (void)parse.ClipTag("TD", html, (options & 1) != 0);
    (void)parse.ClipTag("TABLE", html, (options & 2) != 0);

    TArrayNode node;
    if (parse.FindForm(base, "", html)) {
        (void)parse.BuildFormQuery("kw=a b&x=%41");
        (void)parse.FormActionURL("y=1");
    }
    parse.GetFormItems(node, base, html, "");
    (void)parse.BuildFormQuery("");

    ExtractLinks(0, node, "", base, html);
    ExtractLinks(1, node, "*", base, html);
    ExtractSrcList(node, "IMG", "", base, html);
    (void)FindLinkURL(base, "*", html);
    (void)GetMetaRefreshURL(base, html);
    (void)ChangeTagCase((options & 4) != 0, html);
    (void)DecodeEntities(html);
    return 0;
}
