// Mounted while the shell has a code target whose card still exists; the
// viewer and its editor load the first time one opens.
import { useApp } from '../app_context';
import { lazyView } from '../common/lazy_view';

const CodeViewer = lazyView(() => import('./CodeViewer').then((module) => module.CodeViewer));

export function CodeViewerHost() {
  const target = useApp((state) => state.codeTarget);
  const workspace = useApp((state) => state.workspaces.find((entry) => entry.id === target?.workspaceId));
  const card = workspace?.codes?.find((entry) => entry.id === target?.card);
  if (!target || !workspace || !card) return null;
  return <CodeViewer key={card.id} workspace={workspace} card={card} target={target} />;
}
