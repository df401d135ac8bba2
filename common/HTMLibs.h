// HTMLibs: URL components, percent decoding and encoding, link resolution, and the
// tag-level HTML routines (one tag, an attribute, entities, link and source lists,
// tag letter case, the META refresh target) that the renderer and forms stand on.
//
// Pages are Shift-JIS; every scan steps over double-byte characters. Scans never
// read past the end of the text: an unterminated comment, quote or tag ends there.
#pragma once

#include "common/VarMgr.h"

#include <span>
#include <string>
#include <string_view>

// ---- URL components

// The download file name: the last path segment before the first "?" or "#".
std::string ExtractURLFileName(std::string_view url);
// The last path segment, "?" and query when the URL holds a "?"; else the whole
// URL; cut at the first "#".
std::string ExtractURLDocName(std::string_view url);
// The URL up to the first "?" or "#".
std::string StripURLQuery(std::string_view url);
// Index 0..8 in kURLSchemes of the scheme that begins text (bit 0x20 folded); -1 when none.
int URLSchemeIndex(std::string_view text);

// The schemes taken as absolute, in the order they are tried.
inline constexpr std::string_view kURLSchemes[] = {"http://", "https://", "ftp://",    "mailto:", "news:",
                                                   "gopher://", "wais://", "telnet://", "file:///"};

// "+" to a blank, "%XY" to the byte XY; a "%" without two hex digits raises
// EConvertError.
std::string DecodeURL(std::string_view text);
// The request-URL encoding: double-byte characters (as EUC-JP when euc) and the
// bytes below "0" and from ":" to "@" as %XY; "#" ends the text; from a "?" on (or
// from the start in query mode) a blank is "+" and ".", "/", ":" are encoded too.
std::string EncodeURL(std::string_view text, bool queryMode, bool euc);
// A form field's value as application/x-www-form-urlencoded: letters, digits and
// "-._*" kept, a blank as "+", every other byte as %XY; Shift-JIS text is converted
// to EUC-JP first when euc.
std::string EncodeFormValue(std::string_view text, bool euc);
// hRef (a link, a "javascript:" window-opening call) against baseURL; empty when
// there is nothing to follow.
std::string ResolveLink(std::string_view baseURL, std::string_view hRef);

// ---- Tags and attributes

// p is just behind a "<". Sets tag to the text up to the closing ">" (TAB, LF and CR
// as blanks; a comment from "!--" through the dashes of "-->") and returns the
// position of that ">", or html.size() when the tag runs to the end.
size_t ReadTag(std::string_view html, size_t p, std::string& tag);
// The value of the attribute name (upper case, such as "HREF") in a tag text; the
// name is also found inside a longer name or a value. Empty when none.
std::string GetTagAttr(std::string_view name, std::string_view tag);
// The trimmed rest of the first header line that begins with name (its colon
// included), ASCII case ignored; empty when none.
std::string GetHeaderValue(std::string_view headers, std::string_view name);
// &amp; &lt; &gt; &quot; &nbsp; &copy; replaced in that order, any case; then trimmed
// of codes 0-32.
std::string DecodeEntities(std::string_view text);
// As ExtractBetween, with both marks found by StrPosText (bit 0x20 folding).
std::string ExtractBetweenText(std::string_view text, std::string_view startMark, std::string_view endMark);
// True when "<html" occurs in any letter case.
bool IsHTMLText(std::string_view text);
// True when for some i in 0..high the tag equals names[i] (ASCII case ignored) or its
// upper-cased text begins with names[i] and a blank (names in upper case).
bool TagNameIn(std::string_view tag, std::span<const std::string_view> names, int high);

// ---- Lists and single finds

// The links of a page, in document order, into node (emptied first): Name the link
// text (or the ALT text of its image), Value the resolved URL. Mode 0 keeps links
// whose URL matches pattern, mode 1 those whose text does; an empty pattern keeps
// all. Links to baseURL itself are left out.
void ExtractLinks(int mode, TArrayNode& node, std::string_view pattern, std::string_view baseURL,
                  std::string_view html);
// The URL of the first link whose text matches pattern; empty when none.
std::string FindLinkURL(std::string_view baseURL, std::string_view pattern, std::string_view html);
// The SRC of every tag whose upper-cased text begins with tagName, resolved, into node
// (Name the ALT text); only those matching pattern when it is not empty.
void ExtractSrcList(TArrayNode& node, std::string_view tagName, std::string_view pattern, std::string_view baseURL,
                    std::string_view html);
// The first source of ExtractSrcList that matches pattern (or the first at all).
std::string FindSrc(std::string_view tagName, std::string_view pattern, std::string_view baseURL,
                    std::string_view html);
// The target of the last refresh META before "</HEAD>", resolved; empty when none
// or when the text is not HTML.
std::string GetMetaRefreshURL(std::string_view baseURL, std::string_view html);
// ASCII letters inside tags upper- or lower-cased, quoted parts and "<!" tags kept.
std::string ChangeTagCase(bool upper, std::string_view html);
// "&"-separated items with the last of each name kept, each followed by "&".
std::string RemoveDuplicateParams(std::string_view query);
