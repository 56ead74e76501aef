// The page's entry: the start-up steps that run when the script loads, then the
// interface root, which comes in its own chunk.
import { bridgeConnect } from './core/commands/bridge';
import { legacy_keys_migrate } from './core/model/local_store';
import { snapshot_load } from './core/state/persistence';
import { snapshot_read_local } from './core/model/snapshot';
import { detectPlatform, platformSet } from './core/platform';
import { browserStorage } from './host/browser_storage';
import { connectTransport } from './host/connect_transport';
import { installBatchedResizeObserver } from './ui/batched_resize_observer';
import { startupLoad } from './ui/shell/startup_load';
import '@xyflow/react/dist/style.css';
import '@xterm/xterm/css/xterm.css';
import './ui/styles/tokens.css';
import './ui/styles/base.css';
import './ui/styles/shell.css';
import './ui/styles/settings.css';
import './ui/styles/accounts.css';
import './ui/styles/dialogs.css';
import './ui/styles/canvas.css';
import './ui/styles/agent.css';
import './ui/styles/git.css';
import './ui/styles/cards.css';
import './ui/styles/chat.css';
import './ui/styles/databases.css';
import './ui/styles/frame.css';
import './ui/styles/board.css';
import './ui/styles/providers.css';
import './ui/styles/code.css';

bridgeConnect(connectTransport);
platformSet(detectPlatform(navigator.userAgent));
// Asked first: the back end reads the workspaces while the page goes on
// starting (local storage, the first render), which its answer need not wait for.
const stored = snapshot_load();
const storage = browserStorage();
legacy_keys_migrate(storage);
const mirror = snapshot_read_local(storage);
const first = startupLoad(stored, mirror);
installBatchedResizeObserver();

void import('./ui/shell/mount').then(({ mountInterface }) => mountInterface(document.getElementById('root')!, mirror, first));
