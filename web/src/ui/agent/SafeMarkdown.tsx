// Agent text as GitHub-flavoured Markdown: raw HTML is skipped, images become
// a placeholder text, and links leave only for http, https or mail, outside
// the window and without a referrer.
import { memo, useMemo } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { safeLinkUrl } from '../../core/agent/safe_url';

const componentsWith = (imageText: string): Components => ({
  img: () => <span className="markdown-image">{imageText}</span>,
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
});

const REMARK_PLUGINS = [remarkGfm];

export const SafeMarkdown = memo(function SafeMarkdown({ text, imageText = '[imagem na resposta]' }: { text: string; imageText?: string }) {
  const components = useMemo(() => componentsWith(imageText), [imageText]);
  return (
    <div className="markdown">
      <Markdown remarkPlugins={REMARK_PLUGINS} skipHtml urlTransform={safeLinkUrl} components={components}>
        {text}
      </Markdown>
    </div>
  );
});
