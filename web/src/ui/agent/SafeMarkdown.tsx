// Agent text as GitHub-flavoured Markdown: raw HTML is skipped, images become
// a placeholder text, and links leave only for http, https or mail, outside
// the window and without a referrer. A caller may mark words in the text of
// paragraphs and list items (the chat's mentions); only text nodes are read,
// so nothing a message holds becomes markup.
import { Children, memo, useMemo, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { safeLinkUrl } from '../../core/agent/safe_url';

export type TextMarker = (text: string) => ReactNode;

const marked = (children: ReactNode, mark: TextMarker) =>
  Children.map(children, (child) => (typeof child === 'string' ? mark(child) : child));

const componentsWith = (imageText: string, mark?: TextMarker): Components => ({
  img: () => <span className="markdown-image">{imageText}</span>,
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
  ...(mark
    ? {
        p: ({ children }) => <p>{marked(children, mark)}</p>,
        li: ({ children, className }) => <li className={className}>{marked(children, mark)}</li>,
      }
    : {}),
});

const REMARK_PLUGINS = [remarkGfm];

interface Props {
  text: string;
  imageText?: string;
  mark?: TextMarker;
}

export const SafeMarkdown = memo(function SafeMarkdown({ text, imageText = '[imagem na resposta]', mark }: Props) {
  const components = useMemo(() => componentsWith(imageText, mark), [imageText, mark]);
  return (
    <div className="markdown">
      <Markdown remarkPlugins={REMARK_PLUGINS} skipHtml urlTransform={safeLinkUrl} components={components}>
        {text}
      </Markdown>
    </div>
  );
});
