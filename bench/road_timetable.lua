-- The sample site script's timetable function (one page's day tables into the
-- intermediate text), written in Lua for the road benchmark's side-by-side row.
-- Usage: lua5.4 road_timetable.lua PAGE OUT LINE STATION DIRECTION CLOSING
-- Reads the page (Shift-JIS bytes), converts it twice, writes the text to OUT and
-- prints the CPU seconds each conversion took, the first and the second.
local pagePath, outPath, line, station, direction, closing = ...
local f = assert(io.open(pagePath, 'rb'))
local page = f:read('a')
f:close()

local JIKOKU = '\x8e\x9e\x8d\x8f' -- the header word of a table line, in Shift-JIS
local find, sub = string.find, string.sub

-- Blanks at either end: tab, CR, LF, space and the full-width space.
local function trim(s)
  local b, e = 1, #s
  while b <= e do
    local c = s:byte(b)
    if c == 9 or c == 10 or c == 13 or c == 32 then b = b + 1
    elseif c == 0x81 and s:byte(b + 1) == 0x40 then b = b + 2
    else break end
  end
  while e >= b do
    local c = s:byte(e)
    if c == 9 or c == 10 or c == 13 or c == 32 then e = e - 1
    elseif e - 1 >= b and s:byte(e - 1) == 0x81 and c == 0x40 then e = e - 2
    else break end
  end
  return sub(s, b, e)
end

-- The pieces of text between the separators, the last one included.
local function split(text, sep)
  local pieces, at = {}, 1
  while true do
    local s, e = find(text, sep, at, true)
    if not s then pieces[#pieces + 1] = sub(text, at) return pieces end
    pieces[#pieces + 1] = sub(text, at, s - 1)
    at = e + 1
  end
end

-- The text between the first open mark and the close mark after it; '' without both.
local function wrap(text, open, close)
  local _, e = find(text, open, 1, true)
  if not e then return '' end
  local s2 = find(text, close, e + 1, true)
  if not s2 then return '' end
  return sub(text, e + 1, s2 - 1)
end

-- The text without the first open mark through the close mark after it (to the end
-- without a close mark); unchanged without an open mark.
local function wrapDelete(text, open, close)
  local s, e = find(text, open, 1, true)
  if not s then return text end
  local _, e2 = find(text, close, e + 1, true)
  if not e2 then return sub(text, 1, s - 1) end
  return sub(text, 1, s - 1) .. sub(text, e2 + 1)
end

local rowOpen, rowMid, rowClose = '<tr><td class="ji">', '</td><td class="fun">', '</td></tr>'

local function byDay(page)
  local out = {}
  for _, part in ipairs(split(page, '<h2 class="youbi">')) do
    if find(part, '<table class="jikoku">', 1, true) then
      local day = trim(sub(part, 1, (find(part, '</h2>', 1, true) or 0) - 1))
      out[#out + 1] = JIKOKU .. ',' .. line .. ',' .. station .. ',' .. direction .. ',' .. day .. '\r\n'
      local at = 1
      while true do
        local s, e = find(part, rowOpen, at, true)
        if not s then break end
        local m = find(part, rowMid, e + 1, true)
        if not m then break end
        local c = find(part, rowClose, m + #rowMid, true)
        if not c then break end
        local hour, trains = sub(part, e + 1, m - 1), sub(part, m + #rowMid, c - 1)
        at = c + #rowClose
        if hour ~= '' then
          local row = { hour }
          for _, train in ipairs(split(trains, '</span>')) do
            local minute = wrapDelete(train, '<sup>', '</sup>'):match('%d+')
            if minute then row[#row + 1] = wrap(train, '<b>', '</b>') .. wrap(train, '<sup>', '</sup>') .. minute end
          end
          if #row > 1 then out[#out + 1] = table.concat(row, ',') .. '\r\n' end
        end
      end
      out[#out + 1] = closing
    end
  end
  return table.concat(out)
end

-- Run twice: the first in a fresh process (cold), the second after it with the
-- heap grown and the first run's garbage collected (warm).
local t0 = os.clock()
local result = byDay(page)
local t1 = os.clock()
collectgarbage('collect')
local t2 = os.clock()
local again = byDay(page)
local t3 = os.clock()
assert(again == result, 'the two runs differ')
local o = assert(io.open(outPath, 'wb'))
o:write(result)
o:close()
io.write(t1 - t0, ' ', t3 - t2, '\n')
