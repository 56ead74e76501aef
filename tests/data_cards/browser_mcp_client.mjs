// Drives a browser tool server as an agent's tool host does: opens a page,
// reads it, clicks its button by the ref the snapshot gave, types, and tries
// what is refused. Reads {entry, page}; prints what it saw.
import { connect, leaked, readInput } from './mcp_client.mjs';

const { entry, page } = await readInput();
const client = await connect(entry);
const call = async (name, args = {}) => {
  const result = await client.callTool({ name, arguments: args });
  return { text: result.content[0].text, error: result.isError === true };
};
const refOf = (snapshot, role, name) => snapshot.match(new RegExp(`${role} "${name}"[^\\n]*\\[ref=(\\w+)\\]`))?.[1];

const report = { tools: (await client.listTools()).tools.map((tool) => tool.name) };
report.navigate = await call('browser_navigate', { url: page });
const before = await call('browser_snapshot');
report.before = before;
report.click = await call('browser_click', { ref: refOf(before.text, 'button', 'Enviar') });
report.after = await call('browser_snapshot');
report.type = await call('browser_type', { ref: refOf(report.after.text, 'textbox', 'Nome'), text: 'Ana' });
report.typed = await call('browser_snapshot');
report.screenshot = await call('browser_take_screenshot');
report.tabs = await call('browser_tabs', { action: 'list' });
report.install = await call('browser_install');
report.badRef = await call('browser_click', { ref: '../x' });
report.unknownRef = await call('browser_click', { ref: 'e999' });
report.scriptUrl = await call('browser_navigate', { url: 'javascript:alert(1)' });
report.leaked = leaked(entry);
await client.close();
process.stdout.write(JSON.stringify(report));
