-- Drives zelk_suite --lsp from Neovim's own LSP client (headless): opens a script with an
-- unknown command and a failing expect, checks both diagnostics where the client places them
-- (Neovim turns the server's UTF-16 columns into byte columns), asks for completion, hover,
-- lenses and the outline, changes the document and checks that the diagnostics follow, completes
-- requirement IDs in a header from the list named in the initialization options, and
-- shuts the server down. Prints what it saw; exits 0 only if every check held.
--   ZELK_SUITE=path/to/zelk_suite ZELK_SCRIPT=path/to/new.zelk nvim --headless -u NONE -n \
--     -c 'luafile system_tests/lsp_client.lua'

local failures = 0
local function say(text) io.stdout:write(text .. '\n') end
local function check(ok, what)
  say((ok and 'ok   ' or 'FAIL ') .. what)
  if not ok then failures = failures + 1 end
end

local script = os.getenv('ZELK_SCRIPT')
local lines = {
  '## Setup',
  'power',
  'é😀 dust',               -- an unknown command, three UTF-16 units and six bytes long
  'expect mode BoostMode',  -- fails: the controller is in StandbyMode
  'expect ',
}
vim.fn.writefile(lines, script)
vim.cmd('edit ' .. vim.fn.fnameescape(script))
local buf = vim.api.nvim_get_current_buf()
vim.bo[buf].filetype = 'zelk'

-- The requirements list the server completes "# req:" lines from, as an editor names it.
local requirements = vim.fn.fnamemodify(script, ':h') .. '/requirements.csv'
vim.fn.writefile({ 'id,title', 'PWR-1,Power on', 'PWR-2,Power off' }, requirements)

local exit_code
local client_id = vim.lsp.start_client({
  name = 'zelk_suite',
  cmd = { os.getenv('ZELK_SUITE'), '--lsp' },
  root_dir = vim.fn.fnamemodify(script, ':h'),
  init_options = { requirements = requirements },
  on_exit = function(code) exit_code = code end,
})
check(client_id ~= nil, 'the client started zelk_suite --lsp')
vim.lsp.buf_attach_client(buf, client_id)

local function diagnostics(count)
  vim.wait(10000, function() return #vim.diagnostic.get(buf) == count end, 10)
  local found = vim.diagnostic.get(buf)
  table.sort(found, function(a, b) return a.lnum < b.lnum end)
  for _, d in ipairs(found) do
    say(string.format('     diagnostic %d:%d-%d:%d [%s] %s', d.lnum, d.col, d.end_lnum, d.end_col,
                      tostring(d.code), d.message))
  end
  return found
end

local found = diagnostics(4)
-- Four: the two problems, the empty expect on the last line, and the check's warning on the
-- unknown command.
check(#found == 4, 'four diagnostics on opening')
local function find(code, line)
  for _, d in ipairs(found) do
    if tostring(d.code) == code and d.lnum == line then return d end
  end
end
local unknown, expect, warning = find('ERROR', 2), find('EXPECT_FAIL', 3), find('unknown-word', 2)
check(unknown and unknown.col == 0 and unknown.end_col == 6
      and unknown.message == 'unknown command: é😀', 'the unknown command, at line 3, bytes 0-6')
check(expect and expect.col == 12 and expect.end_col == 21
      and expect.message == 'expected BoostMode, the controller is in StandbyMode',
      'the failing expect, at line 4, on its value, with the actual value')
check(warning and warning.col == 0 and warning.end_col == 6
      and warning.severity == vim.diagnostic.severity.WARN,
      'the check unknown-word warns on the same word')
local uri = vim.uri_from_bufnr(buf)
local function request(method, params)
  local answers = vim.lsp.buf_request_sync(buf, method, params, 10000) or {}
  local answer = answers[client_id]
  return answer and answer.result
end

local completion = request('textDocument/completion',
                           { textDocument = { uri = uri }, position = { line = 4, character = 7 } })
local labels = {}
for _, item in ipairs(completion and completion.items or {}) do labels[item.label] = true end
say('     completion after "expect ": ' .. table.concat(vim.tbl_keys(labels), ' '))
check(labels.mode and labels.motorDirection and labels.modePresent and labels.power,
      'completion after "expect " offers the fields')

local hover = request('textDocument/hover',
                      { textDocument = { uri = uri }, position = { line = 1, character = 2 } })
local hovered = hover and hover.contents and hover.contents.value or ''
say('     hover on "power": ' .. hovered:gsub('\n', ' | '))
check(hovered:find('Press power button', 1, true) and hovered:find('mode=StandbyMode', 1, true),
      'hover shows the help line and the STATE after the line')

local lenses = request('textDocument/codeLens', { textDocument = { uri = uri } }) or {}
for _, lens in ipairs(lenses) do
  say(string.format('     lens on line %d: %s', lens.range.start.line, lens.command.title))
end
check(#lenses == 2 and lenses[1].command.title == '▶ Run: expected RESULT PASS, got RESULT FAIL'
      and lenses[2].command.title == 'Off, power -> StandbyMode', 'a Run lens and the outcome of "power"')

local symbols = request('textDocument/documentSymbol', { textDocument = { uri = uri } }) or {}
check(#symbols == 1 and symbols[1].name == 'Setup', 'the outline holds the heading "Setup"')

-- The unknown command goes, and the empty expect is completed: one problem is left.
vim.api.nvim_buf_set_lines(buf, 2, 3, false, { 'dust' })
vim.api.nvim_buf_set_lines(buf, 4, 5, false, { 'expect power on' })
found = diagnostics(1)
check(#found == 1 and found[1].lnum == 3 and found[1].col == 12,
      'after the change, only the failing expect is left, where it was')
vim.api.nvim_buf_set_lines(buf, 3, 4, false, { 'expect mode StandbyMode' })
found = diagnostics(0)
check(#found == 0, 'once it expects what the controller shows, no diagnostic is left')

-- A wait without a unit: the check's code action writes the unit.
vim.api.nvim_buf_set_lines(buf, 4, 5, false, { 'wait 5' })
found = diagnostics(1)
check(#found == 1 and tostring(found[1].code) == 'wait-unit', 'a wait without a unit is warned about')
local actions = request('textDocument/codeAction',
                        { textDocument = { uri = uri },
                          range = { start = { line = 4, character = 0 }, ['end'] = { line = 4, character = 0 } },
                          context = { diagnostics = {} } }) or {}
local titles = {}
for _, action in ipairs(actions) do titles[#titles + 1] = action.title end
say('     code actions on "wait 5": ' .. table.concat(titles, ' | '))
check(#actions == 2 and actions[1].title == 'Write 5ms'
      and actions[2].title == 'Disable wait-unit for this line', 'the code actions of the wait')
if actions[1] then
  vim.lsp.util.apply_workspace_edit(actions[1].edit, 'utf-16')
end
check(vim.api.nvim_buf_get_lines(buf, 4, 5, false)[1] == 'wait 5ms', 'the action wrote "wait 5ms"')
found = diagnostics(0)
check(#found == 0, 'and the warning is gone')

-- A header that names requirements: their IDs completed, a title on hover.
local tagged = vim.fn.fnamemodify(script, ':h') .. '/tagged.zelk'
vim.fn.writefile({ '# Power on.', '# req: PWR-1, P', 'power' }, tagged)
vim.cmd('edit ' .. vim.fn.fnameescape(tagged))
local tbuf = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(tbuf, client_id)
local function request_in(buffer, method, params)
  local answers = vim.lsp.buf_request_sync(buffer, method, params, 10000) or {}
  return answers[client_id] and answers[client_id].result
end
local turi = vim.uri_from_bufnr(tbuf)
local ids = request_in(tbuf, 'textDocument/completion',
                       { textDocument = { uri = turi }, position = { line = 1, character = 15 } })
local offered = {}
for _, item in ipairs(ids and ids.items or {}) do
  offered[#offered + 1] = item.label .. ' (' .. tostring(item.detail) .. ')'
end
say('     completion in "# req: PWR-1, P": ' .. table.concat(offered, ', '))
check(#offered == 2 and offered[1] == 'PWR-1 (Power on)' and offered[2] == 'PWR-2 (Power off)',
      'the requirement IDs of the list, each with its title')
local shown = request_in(tbuf, 'textDocument/hover',
                         { textDocument = { uri = turi }, position = { line = 1, character = 9 } })
local shownText = shown and shown.contents and shown.contents.value or ''
say('     hover on "PWR-1": ' .. shownText)
check(shownText == '**PWR-1** Power on', "hover on an ID shows the requirement's title")

-- A property file in the same server: a mistake as a diagnostic, then a lens on each
-- property with its verdict, the violated one's command carrying its counterexample.
local props = vim.fn.fnamemodify(script, ':h') .. '/cleaner.zelkprop'
vim.fn.writefile({ 'no-boost: never charging=on and mode=Boost' }, props)
vim.cmd('edit ' .. vim.fn.fnameescape(props))
local pbuf = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(pbuf, client_id)
vim.wait(20000, function() return #vim.diagnostic.get(pbuf) == 1 end, 10)
local pfound = vim.diagnostic.get(pbuf)
for _, d in ipairs(pfound) do
  say(string.format('     property diagnostic %d:%d-%d:%d %s', d.lnum, d.col, d.end_lnum, d.end_col, d.message))
end
check(#pfound == 1 and pfound[1].lnum == 0 and pfound[1].col == 37
      and pfound[1].message:find('mode=Boost: mode is ', 1, true),
      'a wrong value in a property file, on its word, with the values a state can show')
vim.api.nvim_buf_set_lines(pbuf, 0, 1, false, {
  'no-boost: never charging=on and mode=BoostMode',
  'lasts: after dust when mode=NormalMode then mode=BoostMode for 5s',
})
vim.wait(20000, function() return #vim.diagnostic.get(pbuf) == 0 end, 10)
check(#vim.diagnostic.get(pbuf) == 0, 'the mistake mended, no diagnostic is left')
local plenses = vim.lsp.buf_request_sync(pbuf, 'textDocument/codeLens',
                                         { textDocument = { uri = vim.uri_from_bufnr(pbuf) } }, 20000)
plenses = plenses and plenses[client_id] and plenses[client_id].result or {}
for _, lens in ipairs(plenses) do
  say(string.format('     property lens on line %d: %s', lens.range.start.line, lens.command.title))
end
check(#plenses == 2 and plenses[1].command.title:match('^proved %(%d+ states%)$')
      and plenses[2].command.title == 'violated in 8 commands'
      and plenses[2].command.command == 'zelk.showCounterexample'
      and plenses[2].command.arguments[1].script:find('expect mode NormalMode', 1, true),
      'a lens on each property: proved, and violated with its counterexample')

vim.lsp.stop_client(client_id)
vim.wait(10000, function() return exit_code ~= nil end, 10)
check(exit_code == 0, 'shutdown and exit: the server ended with status ' .. tostring(exit_code))

say(failures == 0 and 'all checks held' or (failures .. ' checks failed'))
vim.cmd((failures == 0 and 'qall!' or 'cquit! 1'))
