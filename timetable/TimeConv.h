// TimeConv: the reader of the intermediate timetable text that site scripts return and
// that dropped files hold; it fills a table set through its scratch item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TTimeTable;

// Kinds of lines. The first keyword a trimmed line begins with decides, in this order;
// then digits followed by a blank or "," make a time row; anything else is ignored.
enum class TTextLine : int {
    Site = 0,      // "サイト,"  field 1: the site of the tables closed after it
    Legend = 1,    // "凡例,"    legend entries; closes the table
    Head = 2,      // "時刻,"    line, station, direction, day text
    Caption = 3,   // "件名,"    the rest of the line
    Memo = 4,      // "メモ,"    the rest of the line, one memo line
    Map = 5,       // "地図,"    field 1: an http(s) map link
    Mapion = 6,    // "Mapion,"  field 1: a station name for the first map service
    Mapfan = 7,    // "Mapfan,"  field 1: a station name for the second map service
    Arrival = 8,   // "到着,"    arrival statistics
    Separator = 9, // "----"
    TimeRow,       // hour, then minutes with their marks
    Other,
};

// The kind of one trimmed line.
TTextLine ClassifyLine(std::string_view line);

// An http or https URL with a host and a "/" after it.
bool IsHttpUrl(std::string_view text);

// The text behind a "サイト," line naming the site, joined as comma text so that any
// site name reads back whole: the form in which a text is kept to be read again.
std::string SiteHeadedText(std::string_view site, std::string_view text);

// What one read of a text met, for its caller to tell the user.
struct TReadReport {
    int Tables = 0;         // tables closed and handed to the set
    int TablesOnDays = 0;   // of them, those with a departure on at least one day
    std::vector<std::string> UnreadDays; // day texts of "時刻," lines naming no day, each once
};

// Reads every table of the text (closed by its "凡例," line) into the set; what follows
// the last "凡例," line is dropped. Neither sorts the set nor keeps the text; the report
// tells what the read met.
void ReadTimetableText(TTimeTable& set, std::string_view text, TReadReport& report);
void ReadTimetableText(TTimeTable& set, std::string_view text);
