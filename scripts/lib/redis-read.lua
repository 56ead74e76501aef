#!lua flags=no-writes
-- A consulting sub-agent's Redis read, weighed and run in one step of the
-- server, so that no key changes between the weighing and the read. The
-- weighing takes the server's own figures where it keeps them (STRLEN,
-- HSTRLEN, the counts of a key, its memory, a stream's groups) and otherwise
-- reads the elements one at a time, stopping as soon as the limits are
-- passed; only then does the read itself run. ARGV[1] is the plan that
-- lib/redis-bounds.mjs writes: the limits, the weighings in order and the
-- read.
--
-- A refusal is one of the errors:
-- "KESTROVA <limit> <amount> <exact|more>": which limit ("elements" or
--   "bytes"), the amount weighed, and whether that amount is the read's whole
--   or where the weighing stopped;
-- "KESTROVA memory <weighing> <type> <memory> <count> <most> <largest>
--   <compression>": the key of the weighing at that place (1 on), or the
--   database for type "keys", may hold one element of <most> bytes (strings,
--   for a stream entry), more than the script may copy; <memory> is the key's
--   (0 when not totalled), <largest> the allocator's largest live piece (0
--   when unknown) and <compression> a list's (see list_compression), "-" for
--   other types;
-- "KESTROVA walk <weighing> <type> <count>": the key holds too many elements
--   to total their memory, and the largest allocation does not bound them;
-- "KESTROVA match <weighing> <type> <memory> <count> <steps> <power>
--   <version>": matching a scan's MATCH against the names of the key (or the
--   database) of that weighing may take more steps than the script lets the
--   server make, <power> being how many times the server's matcher goes over
--   the names' bytes for the pattern's *s;
-- "KESTROVA groupwalk <weighing> <dataset> <entries> <most>": the server's
--   data may hold <most> consumer groups and consumers of the stream, more
--   with its entries than MEMORY USAGE may walk;
-- "KESTROVA groups <count>": a stream has too many groups to count their
--   consumers;
-- "KESTROVA figure <command>: <error>": the server would not give a figure
--   the weighing needs.

local plan = cjson.decode(ARGV[1])
local limits = plan.limits
local element_limit, byte_limit = limits.elements, limits.bytes
local elements, bytes = 0, 0

local function refuse(limit, amount, exact)
  error({ err = string.format('KESTROVA %s %.0f %s', limit, amount, exact and 'exact' or 'more') })
end

-- A call whose error is the read's answer.
local function call(...)
  local reply = redis.pcall(...)
  if type(reply) == 'table' and reply.err then error(reply) end
  return reply
end

-- Commands whose first argument says what they do.
local containers = { MEMORY = true, OBJECT = true, XINFO = true }

-- A reply the weighing needs; nil for a key of another type, whose read then
-- answers WRONGTYPE (or nil, for MGET) by itself. Any other error (a user
-- who may not run the command) refuses the read: what could not be weighed
-- is not read.
local function needed(...)
  local reply = redis.pcall(...)
  if type(reply) ~= 'table' or not reply.err then return reply end
  if reply.err:find('^WRONGTYPE') then return nil end
  local first, second = ...
  error({ err = string.format('KESTROVA figure %s: %s', containers[first] and first .. ' ' .. second or first,
    reply.err) })
end

-- A figure of the server's, 0 for a key that is missing or of another type.
local function figure(...)
  local reply = needed(...)
  return type(reply) == 'number' and reply or 0
end

-- The bytes of every string in a reply.
local function size_of(reply)
  if type(reply) == 'string' then return #reply end
  local size = 0
  if type(reply) == 'table' then
    for _, item in ipairs(reply) do size = size + size_of(item) end
  end
  return size
end

-- The weighed figures so far must be within the limits.
local function settle()
  if elements > element_limit then refuse('elements', elements, true) end
  if bytes > byte_limit then refuse('bytes', bytes, true) end
end

-- A count known whole before any element is read.
local function expect(count)
  settle()
  elements = elements + count
  settle()
end

-- Elements read one step at a time: `count` more of `size` bytes must fit,
-- or the weighing stops there.
local function room_for(count, size)
  if elements + count > element_limit then refuse('elements', element_limit, false) end
  if bytes + size > byte_limit then refuse('bytes', byte_limit, false) end
end

local function take(count, size)
  room_for(count, size)
  elements, bytes = elements + count, bytes + size
end

-- first..last as the server takes them over `length` items: negative from the
-- end, then clamped. Strings (GETRANGE, BITCOUNT, BITPOS) clamp a negative
-- end to 0 and read nothing for two negatives the wrong way round. Returns
-- the number of items and the first one.
local function span(length, first, last, string_like)
  first, last = tonumber(first), tonumber(last)
  if not first or not last then return 0, 0 end
  if string_like and first < 0 and last < 0 and first > last then return 0, 0 end
  if first < 0 then first = length + first end
  if last < 0 then last = length + last end
  if first < 0 then first = 0 end
  if string_like and last < 0 then last = 0 end
  if last >= length then last = length - 1 end
  if first > last or first >= length then return 0, 0 end
  return last - first + 1, first
end

local weigh = {}

-- What counts the elements of a key of each type.
local counts = { list = 'LLEN', hash = 'HLEN', set = 'SCARD', zset = 'ZCARD', stream = 'XLEN' }

-- The database's memory and keys, from MEMORY STATS. Its dataset leaves out
-- 16 bytes a key for a value object that a small integer shares instead, so
-- up to that much of what the keys hold may be missing from it.
local uncounted_per_key = 16

local function database_figures()
  local stats, memory, keys = needed('MEMORY', 'STATS'), 0, 0
  for index = 1, #stats - 1, 2 do
    if stats[index] == 'dataset.bytes' then memory = stats[index + 1] end
    if stats[index] == 'keys.count' then keys = stats[index + 1] end
  end
  return memory, keys
end

-- Redis keeps no size of one list element, member, field name, stream entry
-- or key name, and copies a whole one into the script to read it; so before
-- any is touched an exact figure must show that none passes what the server
-- may copy in one step. Three figures bound the biggest element: MEMORY
-- USAGE with SAMPLES 0 totals every element of a key (a compact key in one
-- figure, the others one by one, which is why their count is held first),
-- MEMORY STATS the database, key names included, and the allocator's
-- largest live piece of memory holds any one name, member, value or stream
-- entry whole (a hash's field and value, or a member and its score, are two
-- pieces, read together). A list may keep
-- its inner nodes compressed (list-compress-depth, 0 by default), and LZF
-- writes at least 3 bytes for every 264 it repeats: there one element may be
-- 90 times what it holds. A stream entry costs the script a string per field
-- and value, each at least 2 bytes of its memory, so a stream is held to the
-- strings one copy may make. Averages and samples bound nothing. `at` is the
-- weighing's place, for the refusal.
local lzf_ratio = 90

-- How much bigger than its memory a list's element may be: "plain" when the
-- server compresses no list, else the depth it set, or "unread" when the
-- card's user may not read it (CONFIG GET, which a script cannot run, read
-- just before it).
local function list_compression()
  local depth = plan.settings and plan.settings['list-compress-depth']
  if depth == nil then return lzf_ratio, 'unread' end
  if tonumber(depth) == 0 then return 1, 'plain' end
  return lzf_ratio, depth
end

-- The biggest piece of memory the allocator has live: the size class of
-- jemalloc's largest live extent in any arena (MEMORY MALLOC-STATS: a table
-- of large size classes for each arena, and one merged over them when there
-- are several), or, with none, the smallest such class, which every smaller
-- piece is under. nil when the allocator does not say or the user may not ask.
local largest
local function largest_allocation()
  if largest ~= nil then return largest or nil end
  largest = false
  local stats = redis.pcall('MEMORY', 'MALLOC-STATS')
  if type(stats) ~= 'string' then return nil end
  local smallest, live
  local header = stats:find('\nlarge:%s+size')
  while header do
    local rows = stats:find('\n', header + 1, true)
    for line in stats:sub(rows + 1):gmatch('([^\n]*)\n') do
      local size, rest = line:match('^%s+(%d+)%s+%d+%s+(.*)$')
      if not size then
        if not line:find('^%s+%-%-%-%s*$') then break end
      else
        size = tonumber(size)
        if not smallest or size < smallest then smallest = size end
        local current = tonumber(rest:match('(%d+)%s*$')) or 0
        if current > 0 and (not live or size > live) then live = size end
      end
    end
    header = stats:find('\nlarge:%s+size', rows)
  end
  largest = live or smallest or false
  return largest or nil
end

-- MEMORY USAGE totals a stream by its nodes (at most one an entry) and
-- walks every consumer group and consumer it has, however few SAMPLES it is
-- given; no figure counts those without walking them but XINFO STREAM, which
-- copies the first and last entries, so they are bounded by the server's data,
-- of which each takes at least `groupBytes`. Walking one costs the server
-- far less than totalling an element's memory, hence a limit of its own.
local function stream_walk(entries, at)
  local dataset, keys = database_figures()
  local most = math.floor((dataset + uncounted_per_key * keys) / limits.groupBytes)
  if entries + most <= limits.groupWalk then return nil end
  return string.format('KESTROVA groupwalk %d %.0f %.0f %.0f', at, dataset, entries, most)
end

-- SCAN, HSCAN, SSCAN, ZSCAN ... MATCH: the server matches the pattern
-- against each name it visits in one C call. The bytes of the names are
-- bounded by their memory (MEMORY USAGE, or MEMORY STATS with what its
-- dataset leaves out), and a name the server keeps as a number is written
-- with 20 bytes at most. With a * before its end the rest of the pattern is
-- tried from each byte of a name; before 7.0.10 the server tried it again
-- for each * after, which costs the bytes of the names to the power of the
-- *s. A scan visits a name twice when its table shrinks under it (a key or
-- field that expires meanwhile is removed).
-- The server's version as one number, and as it names it; nil and "?" when
-- the card's user may not read it, which is priced as the oldest.
local function server_version()
  local info = redis.pcall('INFO', 'server')
  local major, minor, patch = (type(info) == 'string' and info or ''):match('redis_version:(%d+)%.(%d+)%.(%d+)')
  if not major then return nil, '?' end
  return tonumber(major) * 10000 + tonumber(minor) * 100 + tonumber(patch), major .. '.' .. minor .. '.' .. patch
end

local function weigh_match(match, at, kind, memory, count)
  local per_name = match.bytes + 1
  local steps = per_name * count
  local power, named = math.min(match.stars, 1), '-'
  if match.stars > 1 then
    local version
    version, named = server_version()
    if not version or version < 70010 then power = match.stars end
  end
  if power > 0 then steps = per_name * (memory + (uncounted_per_key + 21) * count) ^ power end
  steps = steps * 2
  if steps > limits.match then
    error({ err = string.format('KESTROVA match %d %s %.0f %.0f %.0f %d %s', at, kind, memory, count,
      math.min(steps, 9e15), power, named) })
  end
end

-- The most one element of the weighing may hold, in bytes (strings, for a
-- stream entry), against the limit it is held to: a key's memory is totalled
-- only where the largest allocation does not bound it already.
local pieces = { hash = 2, zset = 2 }

local function element_bound(kind, held, factor)
  if kind == 'stream' then return math.floor(held / 2), limits.strings end
  return held * factor, limits.copy
end

function weigh.memory(op, at)
  local kind = op.type == 'any' and needed('TYPE', op.key).ok or op.type
  local factor, compression = 1, '-'
  if kind == 'list' then factor, compression = list_compression() end
  local piece = largest_allocation()
  local largest = piece and piece * (pieces[kind] or 1)
  local by_allocation = false
  if largest then
    local most, limit = element_bound(kind, largest, factor)
    by_allocation = most <= limit
  end
  local memory, count, held
  if op.key == nil then
    memory, count = database_figures()
    held = memory + uncounted_per_key * count
  elseif counts[kind] then
    count = figure(counts[kind], op.key)
    if count == 0 then return end
    local unwalked = count > limits.walk and string.format('KESTROVA walk %d %s %.0f', at, kind, count)
    if kind == 'stream' and not unwalked then unwalked = stream_walk(count, at) end
    if unwalked and not by_allocation then error({ err = unwalked }) end
    -- A walk the largest allocation spares is not made, unless a MATCH
    -- needs the key's total.
    if not unwalked and (not by_allocation or op.match) then
      memory = figure('MEMORY', 'USAGE', op.key, 'SAMPLES', 0)
      held = memory
    end
  end
  if not count or count == 0 then return end
  if largest and (held == nil or largest < held) then held = largest end
  local most, limit = element_bound(kind, held, factor)
  if most > limit then
    error({ err = string.format('KESTROVA memory %d %s %.0f %.0f %.0f %.0f %s', at, kind, memory or 0, count, most,
      piece or 0, compression) })
  end
  if op.match then
    if memory == nil then memory = database_figures() end
    weigh_match(op.match, at, kind, memory, count)
  end
end

-- MEMORY USAGE as the consultant asks it: of a stream, only once its groups
-- are bounded.
function weigh.walk(op, at)
  if needed('TYPE', op.key).ok ~= 'stream' then return end
  local unwalked = stream_walk(figure('XLEN', op.key), at)
  if unwalked then error({ err = unwalked }) end
end

-- GET, MGET, GETRANGE: the bytes of the string, or of its range; BITCOUNT and
-- BITPOS ("walk"): the bytes they go through, in a range of bytes or bits.
function weigh.string(op)
  local length = figure('STRLEN', op.key)
  local first, last = op.first or 0, op.last or -1
  if op.bits then
    local count, from = span(length * 8, first, last, true)
    if count > 0 then bytes = bytes + math.floor((from + count - 1) / 8) - math.floor(from / 8) + 1 end
  else
    bytes = bytes + span(length, first, last, true)
  end
  if not op.walk then elements = elements + 1 end
end

-- HGET, HMGET: the value of one field.
function weigh.field(op)
  bytes = bytes + figure('HSTRLEN', op.key, op.field)
  elements = elements + 1
end

-- LPOS: the elements it compares, all of the list without MAXLEN.
function weigh.lpos(op)
  local length = figure('LLEN', op.key)
  local most = tonumber(op.maxlen) or 0
  expect((most > 0 and most < length) and most or length)
end

-- LRANGE: each element of the range.
function weigh.list(op)
  local count, first = span(figure('LLEN', op.key), op.first, op.last)
  expect(count)
  for index = first, first + count - 1 do take(0, size_of(call('LRANGE', op.key, index, index))) end
end

local function rank_words(key, index, op)
  local words = { 'ZRANGE', key, index, index }
  if op.rev then words[#words + 1] = 'REV' end
  if op.scores then words[#words + 1] = 'WITHSCORES' end
  return words
end

local function ranks(op, first, count)
  for index = first, first + count - 1 do take(0, size_of(call(unpack(rank_words(op.key, index, op))))) end
end

-- ZRANGE and ZREVRANGE by rank.
function weigh.rank(op)
  local count, first = span(figure('ZCARD', op.key), op.first, op.last)
  expect(count)
  ranks(op, first, count)
end

-- Byte order, as the server compares names: -1, 0 or 1.
local function compare(a, b)
  for index = 1, math.min(#a, #b) do
    local x, y = a:byte(index), b:byte(index)
    if x ~= y then return x < y and -1 or 1 end
  end
  return #a == #b and 0 or (#a < #b and -1 or 1)
end

-- Whether a name is still within the far end of a BYLEX range ("+", "-",
-- "[name" or "(name"), walking down the names when `rev`.
local function within_lex(name, edge, rev)
  if edge == '+' or edge == '-' then return (edge == '+') ~= rev end
  local order = compare(name, edge:sub(2)) * (rev and -1 or 1)
  return order < 0 or (order == 0 and edge:sub(1, 1) == '[')
end

-- ZRANGE BYSCORE or BYLEX and the older commands of scores and names: the
-- server finds the range's first element, walks `offset` elements on (the
-- grammar takes no negative one) and reads from there. Here the element the
-- read begins with, then each after it by rank: as many as the scores count,
-- or, by name, as long as the names stay in the range (the server's own walk,
-- which does not count on the names being in order when the scores differ).
function weigh.score(op)
  local offset, limit = tonumber(op.offset) or 0, tonumber(op.count) or -1
  expect(offset)
  if limit == 0 then return end
  local first_words = { 'ZRANGE', op.key, op.first, op.last, op.by }
  if op.rev then first_words[#first_words + 1] = 'REV' end
  for _, word in ipairs({ 'LIMIT', offset, 1 }) do first_words[#first_words + 1] = word end
  local first = redis.pcall(unpack(first_words))
  if type(first) ~= 'table' or first.err or not first[1] then return end
  local rank = call(op.rev and 'ZREVRANK' or 'ZRANK', op.key, first[1])
  if op.by == 'BYSCORE' then
    local low, high = op.first, op.last
    if op.rev then low, high = high, low end
    local count = math.max(figure('ZCOUNT', op.key, low, high) - offset, 1)
    if limit > 0 and limit < count then count = limit end
    expect(count)
    ranks(op, rank, count)
    return
  end
  local read = 0
  while limit < 0 or read < limit do
    local name = call(unpack(rank_words(op.key, rank + read, op)))[1]
    if not name or not within_lex(name, op.last, op.rev) then return end
    take(1, #name)
    read = read + 1
  end
end

-- A stream entry: its id, fields and values, one element per field.
local function take_entry(entry)
  local fields = type(entry[2]) == 'table' and #entry[2] or 0
  take(math.max(fields / 2, 1), size_of(entry))
end

-- XRANGE and XREVRANGE (and the entries of XINFO STREAM): entry by entry,
-- each step going on after the last id read.
function weigh.stream(op)
  local first, last = op.first, op.last
  local most = tonumber(op.count)
  local read = 0
  while not most or read < most do
    local reply = redis.pcall(op.rev and 'XREVRANGE' or 'XRANGE', op.key, op.rev and last or first,
      op.rev and first or last, 'COUNT', 1)
    if type(reply) ~= 'table' or reply.err or #reply == 0 then return end
    take_entry(reply[1])
    if op.rev then last = '(' .. reply[1][1] else first = '(' .. reply[1][1] end
    read = read + 1
  end
end

-- XREAD: each stream named, entry by entry after its id.
function weigh.xread(op)
  local most = tonumber(op.count)
  for _, stream in ipairs(op.streams) do
    local id, read = stream[2], 0
    while not most or read < most do
      local reply = redis.pcall('XREAD', 'COUNT', 1, 'STREAMS', stream[1], id)
      if type(reply) ~= 'table' or reply.err or #reply == 0 then break end
      local entry = reply[1][2][1]
      take_entry(entry)
      id, read = entry[1], read + 1
    end
  end
end

local members_of = {
  hash = { count = 'HLEN', scan = 'HSCAN', pairs = true },
  set = { count = 'SCARD', scan = 'SSCAN', pairs = false },
  zset = { count = 'ZCARD', scan = 'ZSCAN', pairs = true },
}

-- Every element of a hash, set or sorted set, one scan step at a time;
-- `keep` takes each field or member with its value or score (if any).
local function scan_whole(kind, key, keep)
  local cursor = '0'
  repeat
    local reply = call(kind.scan, key, cursor, 'COUNT', 1)
    cursor = reply[1]
    local items = reply[2]
    for index = 1, #items, kind.pairs and 2 or 1 do keep(items[index], kind.pairs and items[index + 1] or nil) end
  until cursor == '0'
end

-- HGETALL, HKEYS, HVALS, SMEMBERS: the whole key, counted, then read step by
-- step; `part` is what the read returns of each pair.
function weigh.members(op)
  local kind = members_of[op.type]
  expect(figure(kind.count, op.key))
  scan_whole(kind, op.key, function(name, value)
    local size = (op.part ~= 'second' and #name or 0) + ((op.part ~= 'first' and value) and #value or 0)
    take(0, size)
  end)
end

-- SORT_RO: the whole list, set or sorted set.
function weigh.whole(op)
  local kind = needed('TYPE', op.key).ok
  if kind == 'list' then
    weigh.list({ key = op.key, first = 0, last = -1 })
  elseif kind == 'set' then
    weigh.members({ key = op.key, type = 'set' })
  elseif kind == 'zset' then
    weigh.rank({ key = op.key, first = 0, last = -1 })
  end
end

-- A field of a reply given as names and values.
local function field_of(reply, name)
  for index = 1, #reply - 1, 2 do
    if reply[index] == name then return reply[index + 1] end
  end
end

-- XINFO GROUPS lists a stream's consumer groups, XINFO CONSUMERS the
-- consumers of one, and XINFO STREAM FULL every group with its consumers and
-- up to `pending` of the entries each has pending: counted before they run,
-- the groups by XINFO STREAM (whose first and last entries the stream's
-- memory has bounded) and, while they are few, their consumers and pending
-- entries by XINFO GROUPS.
function weigh.groups(op)
  if needed('TYPE', op.key).ok ~= 'stream' then return end
  local groups = field_of(needed('XINFO', 'STREAM', op.key), 'groups')
  if op.listed ~= 'consumers' then expect(groups) end
  if op.listed == 'groups' then return end
  if groups > element_limit then error({ err = string.format('KESTROVA groups %.0f', groups) }) end
  local most, listed = tonumber(op.pending) or 0, 0
  for _, group in ipairs(needed('XINFO', 'GROUPS', op.key)) do
    local consumers = field_of(group, 'consumers')
    if op.listed == 'consumers' then
      if field_of(group, 'name') == op.group then listed = consumers end
    else
      local pending = math.min(field_of(group, 'pending'), most)
      listed = listed + pending + consumers * (1 + pending)
    end
  end
  expect(listed)
end

local run = {}

-- The read itself, whose reply is weighed once more before it leaves.
function run.command(read)
  local reply = call(unpack(read.words))
  local size = size_of(reply)
  if size > byte_limit then refuse('bytes', size, true) end
  return reply
end

-- SCAN, HSCAN, SSCAN, ZSCAN: COUNT n visits about n elements of the key;
-- here one step of COUNT 1 at a time, as many steps, keeping what fits. A
-- step that would pass a limit is left for the next call, whose cursor
-- starts there; only a first step too big is refused.
function run.scan(read)
  local words, found = read.words, {}
  local steps = math.max(tonumber(read.count) or 10, 1)
  local cursor = words[read.cursor]
  for step = 1, steps do
    words[read.cursor] = cursor
    local reply = call(unpack(words))
    local items = reply[2]
    local count, size = #items / (read.pairs and 2 or 1), size_of(items)
    if step > 1 and (elements + count > element_limit or bytes + size > byte_limit) then break end
    take(count, size)
    for _, item in ipairs(items) do found[#found + 1] = item end
    cursor = reply[1]
    if cursor == '0' then break end
  end
  return { cursor, found }
end

-- HRANDFIELD, SRANDMEMBER, ZRANDMEMBER with a count: one random element per
-- step (a hash's value weighed by HSTRLEN before it is read), distinct ones
-- for a positive count, the whole key when the count reaches its size.
function run.sample(read)
  local kind = members_of[read.type]
  local wanted = tonumber(read.count) or 0
  local found, seen = {}, {}
  local function keep(name, value)
    take(1, #name + (value and #value or 0))
    found[#found + 1] = name
    if value then found[#found + 1] = value end
  end
  if wanted > 0 and wanted >= figure(kind.count, read.key) then
    -- A scan may meet an element twice while the key's table grows.
    scan_whole(kind, read.key, function(name, value)
      if not seen[name] then
        seen[name] = true
        keep(name, read.with and value or nil)
      end
    end)
    return found
  end
  local picked, tries = 0, 0
  local goal = math.abs(wanted)
  while picked < goal and tries < goal * 20 do
    tries = tries + 1
    local name, value
    if read.type == 'hash' then
      name = call('HRANDFIELD', read.key, 1)[1]
    elseif read.type == 'set' then
      name = call('SRANDMEMBER', read.key, 1)[1]
    else
      local reply = call('ZRANDMEMBER', read.key, 1, 'WITHSCORES')
      name, value = reply[1], read.with and reply[2] or nil
    end
    if not name then break end
    if wanted < 0 or not seen[name] then
      seen[name], picked = true, picked + 1
      if read.type == 'hash' and read.with then
        room_for(1, #name + figure('HSTRLEN', read.key, name))
        value = call('HGET', read.key, name)
      end
      keep(name, value)
    end
  end
  return found
end

local function read()
  for at, op in ipairs(plan.weigh) do weigh[op.kind](op, at) end
  settle()
  return run[plan.run.kind](plan.run)
end

local ok, reply = pcall(read)
if ok then return reply end
if type(reply) == 'table' then return reply end
return redis.error_reply(tostring(reply))
