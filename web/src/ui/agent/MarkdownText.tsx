// SafeMarkdown, loaded on demand: the Markdown parser is a large part of the
// bundle, and the first screen shows no message. Until it arrives the text
// stands as it is.
import { lazyView } from '../common/lazy_view';

export const MarkdownText = lazyView(
  () => import('./SafeMarkdown').then((module) => module.SafeMarkdown),
  ({ text }) => (
    <div className="markdown">
      <p>{text}</p>
    </div>
  ),
);
