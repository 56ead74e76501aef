// The readable transcript of a coordinated instance.
import { Copy, FileText } from 'lucide-react';
import { memo, useLayoutEffect, useRef } from 'react';
import type { ConversationMessage } from '../../core/agent/conversation';
import { splitOutcome } from '../../core/agent/outcome_marker';
import { errorText } from '../../core/error_text';
import type { Avatar } from '../../core/model/types';
import { useApp } from '../app_context';
import { AvatarView } from '../avatar/AvatarView';
import { FlowReportView } from './FlowReportView';
import { MarkdownText } from './MarkdownText';
import { ToolCallView } from './ToolCallView';
import { useConversation } from './use_conversation';

// Within this distance of the bottom the view keeps following new entries.
const FOLLOW_PX = 70;

const NAMES: Record<ConversationMessage['kind'], string> = {
  task: 'Tarefa',
  tool: 'Ferramenta',
  notice: 'Fluxo',
  assistant: 'Resposta',
  report: 'Relatório do fluxo',
};
const GLYPHS: Record<ConversationMessage['kind'], string> = {
  task: '❯',
  tool: '●',
  assistant: '●',
  notice: '◆',
  report: '◆',
};

interface EntryProps {
  message: ConversationMessage;
  cwd: string;
  avatar: Avatar;
  tool: string;
  compact: boolean;
  onError: (text: string) => void;
}

function TaskBody({ message }: { message: ConversationMessage }) {
  return (
    <>
      {message.background && (
        <span className="badge">{['Em segundo plano', message.label].filter(Boolean).join(' · ')}</span>
      )}
      {message.images?.map((image, index) => (
        <img
          key={index}
          className="task-image"
          src={`data:${image.mediaType};base64,${image.data}`}
          alt={image.name || 'Imagem anexada'}
          title={image.name}
        />
      ))}
      <div className="task-text">{message.text}</div>
      {message.files && (
        <ul className="task-files" aria-label="Arquivos anexados">
          {message.files.map((path) => (
            <li key={path} title={path}>
              <FileText size={12} aria-hidden /> {path}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

const Entry = memo(function Entry({ message, cwd, avatar, tool, compact, onError }: EntryProps) {
  if (message.kind === 'tool' && message.tool) return <ToolCallView call={message.tool} cwd={cwd} compact={compact} />;
  const { body, decision } = splitOutcome(message);
  const answer = message.kind === 'assistant';
  const copy = () => navigator.clipboard.writeText(message.text).catch((error) => onError(errorText(error)));
  return (
    <section
      className={`agent-message ${message.kind}${message.failed ? ' failed' : ''}`}
      aria-label={NAMES[message.kind]}
    >
      <span className="message-glyph" aria-hidden>
        {answer ? <AvatarView avatar={avatar} tool={tool} mood={message.failed ? 'error' : 'idle'} size={16} /> : GLYPHS[message.kind]}
      </span>
      <div className="message-body">
        {answer && message.background && (
          <span className="badge">
            {[message.failed ? 'Segundo plano sem conclusão' : 'Resultado em segundo plano', message.label]
              .filter(Boolean)
              .join(' · ')}
          </span>
        )}
        {decision && <div className={`review-decision ${decision.style}`}>{decision.text}</div>}
        {message.kind === 'task' ? (
          <TaskBody message={message} />
        ) : message.kind === 'report' ? (
          <FlowReportView payload={message.report ?? {}} />
        ) : (
          <MarkdownText text={body} />
        )}
      </div>
      {answer && (
        <button type="button" className="icon-button" title="Copiar resposta" aria-label="Copiar resposta" onClick={copy}>
          <Copy size={12} aria-hidden />
        </button>
      )}
    </section>
  );
});

type Props = Omit<EntryProps, 'message' | 'compact'> & {
  id: string;
  // The tool has no login: the session is not ready for tasks.
  waitingLogin?: boolean;
  // Whether the tool has a login is not known yet.
  checkingLogin?: boolean;
};

function emptyText(waitingLogin: boolean, checkingLogin: boolean): string {
  if (checkingLogin) return 'Verificando o login da ferramenta…';
  return waitingLogin ? 'Sessão aberta, à espera de uma conta conectada.' : 'Sessão pronta. Envie uma tarefa para começar.';
}

export function AgentConversation({ id, cwd = '', avatar, tool, waitingLogin = false, checkingLogin = false, onError }: Props) {
  const messages = useConversation(id);
  const showFlowReport = useApp((state) => state.showFlowReport === true);
  const compact = useApp((state) => state.compactTools === true);
  const list = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  useLayoutEffect(() => {
    if (following.current && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [messages]);
  const shown = showFlowReport ? messages : messages.filter((message) => message.kind !== 'report');
  return (
    <div
      ref={list}
      className="agent-conversation nodrag nopan nowheel"
      aria-label="Respostas do agente"
      onPointerDown={(event) => event.stopPropagation()}
      onScroll={(event) => {
        const box = event.currentTarget;
        following.current = box.scrollHeight - box.scrollTop - box.clientHeight < FOLLOW_PX;
      }}
    >
      {shown.length === 0 ? (
        <p className="muted">{emptyText(waitingLogin, checkingLogin)}</p>
      ) : (
        shown.map((message) => (
          <Entry key={message.id} message={message} cwd={cwd} avatar={avatar} tool={tool} compact={compact} onError={onError} />
        ))
      )}
    </div>
  );
}
