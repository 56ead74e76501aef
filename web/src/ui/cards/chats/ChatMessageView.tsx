// One message of a group chat: the author's avatar and header unless it
// continues the previous one, the pictures, the text as safe Markdown with the
// mentions marked, the collapsed steps, and the copy and quote actions.
import { Copy, Quote } from 'lucide-react';
import { memo, useCallback, useEffect, useState, type CSSProperties } from 'react';
import { loginRequiredTool, openAccounts } from '../../../core/accounts/login_required';
import { toolInfo } from '../../../core/constants';
import { mentionParts, type ChatAgent } from '../../../core/chat/chat_addressing';
import { imageDataUrl } from '../../../core/chat/chat_members';
import type { ChatImage, ChatMessage } from '../../../core/model/types';
import { counted } from '../../../core/text';
import { MarkdownText } from '../../agent/MarkdownText';
import { useAppStore } from '../../app_context';
import { AvatarView } from '../../avatar/AvatarView';

// Messages of one author this close together share one header.
export const GROUPING_MS = 120_000;
const COPIED_MS = 1_500;

export const isGrouped = (message: ChatMessage, previous: ChatMessage | undefined): boolean =>
  previous !== undefined &&
  message.from !== 'system' &&
  previous.from === message.from &&
  message.time - previous.time < GROUPING_MS;

const hourMinute = (time: number) => new Date(time).toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });

interface Props {
  message: ChatMessage;
  grouped: boolean;
  agent: ChatAgent | undefined;
  names: readonly string[];
  onCopy: (message: ChatMessage) => Promise<boolean>;
  onQuote: (message: ChatMessage) => void;
  onOpenImage: (url: string, name: string) => void;
}

function Pictures({ images, onOpen }: { images: readonly ChatImage[]; onOpen: Props['onOpenImage'] }) {
  const shown = images.flatMap((image) => {
    const url = imageDataUrl(image);
    return url ? [{ url, name: image.name }] : [];
  });
  if (shown.length === 0) return null;
  return (
    <div className="chat-images">
      {shown.map(({ url, name }, index) => (
        <button key={index} type="button" className="chat-thumb" aria-label={`Ver ${name}`} onClick={() => onOpen(url, name)}>
          <img src={url} alt={name} />
        </button>
      ))}
    </div>
  );
}

export const ChatMessageView = memo(function ChatMessageView({ message, grouped, agent, names, onCopy, onQuote, onOpenImage }: Props) {
  const store = useAppStore();
  const [copied, setCopied] = useState(false);
  const mine = message.from === 'user';
  const notice = message.from === 'system';
  const classes = ['chat-message', mine && 'mine', notice && 'system', message.error && 'error', grouped && 'grouped'].filter(Boolean).join(' ');
  const color = (agent && toolInfo(agent.tool)?.color) || 'var(--chat-accent)';
  const mark = useCallback(
    (text: string) =>
      mentionParts(text, names).map((part, index) =>
        part.mention ? (
          <span key={index} className="chat-mention">
            {part.text}
          </span>
        ) : (
          part.text
        ),
      ),
    [names],
  );
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const steps = message.steps ?? [];
  const stepTotal = message.stepCount ?? steps.length;
  const text = typeof message.text === 'string' ? message.text : '';
  const initial = Array.from(message.name ?? '')[0]?.toUpperCase() || '?';
  // An agent without a login answers with the sentence that leads to Contas.
  const loginTool = message.error ? loginRequiredTool(text) : null;
  return (
    <article className={classes} style={{ '--agent': color } as CSSProperties} aria-label={`Mensagem de ${message.name}`}>
      {!grouped && !mine && !notice && (
        <div className="chat-author-mark">
          {agent ? <AvatarView avatar={agent.avatar} tool={agent.tool} mood={message.error ? 'error' : 'idle'} size={28} /> : <span className="chat-initial">{initial}</span>}
        </div>
      )}
      <div className="chat-bubble-column">
        {!grouped && !notice && (
          <header className="chat-message-header">
            <strong>{message.name}</strong>
            {agent?.role && <span className="muted">{agent.role}</span>}
            <time className="muted">{hourMinute(message.time)}</time>
          </header>
        )}
        <div className="chat-bubble">
          {message.images && <Pictures images={message.images} onOpen={onOpenImage} />}
          {text && <MarkdownText text={text} mark={mark} />}
          {loginTool && (
            <button type="button" className="btn-primary" onClick={() => openAccounts(store, loginTool)}>
              Abrir Contas
            </button>
          )}
          {steps.length > 0 && (
            <details className="chat-steps">
              <summary>{counted(stepTotal, 'passo', 'passos')}</summary>
              <ol>
                {steps.map((step, index) => (
                  <li key={index}>{step}</li>
                ))}
              </ol>
            </details>
          )}
        </div>
        {!notice && text && (
          <div className="chat-message-actions">
            <button
              type="button"
              className="icon-button"
              aria-label="Copiar mensagem"
              title={copied ? 'Copiado' : 'Copiar mensagem'}
              onClick={() => void onCopy(message).then(setCopied)}
            >
              <Copy size={12} aria-hidden />
            </button>
            <button type="button" className="icon-button" aria-label="Responder citando" title="Responder citando" onClick={() => onQuote(message)}>
              <Quote size={12} aria-hidden />
            </button>
          </div>
        )}
      </div>
    </article>
  );
});
