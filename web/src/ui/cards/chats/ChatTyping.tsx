// An agent answering: its latest step, or the line it is writing, or dots.
import type { ChatAgent } from '../../../core/chat/chat_addressing';
import type { Progress } from '../../../core/chat/chat_room';
import { typingLine } from '../../../core/chat/chat_texts';
import { counted } from '../../../core/text';
import { AvatarView } from '../../avatar/AvatarView';

export function ChatTyping({ agent, progress }: { agent: ChatAgent; progress: Progress | undefined }) {
  const step = progress?.steps.at(-1)?.text;
  const line = typingLine(progress?.text ?? '');
  return (
    <div className="chat-typing" role="status" aria-label={`${agent.name} está respondendo`}>
      <AvatarView avatar={agent.avatar} tool={agent.tool} mood="working" size={24} />
      <div>
        <strong>{agent.name} está respondendo</strong>
        {step ? (
          <span className="chat-typing-line">
            {step}
            {progress && progress.count > 1 && <span className="muted"> · {counted(progress.count, 'passo', 'passos')}</span>}
          </span>
        ) : line ? (
          <span className="chat-typing-line">{line}</span>
        ) : (
          <span className="chat-dots" aria-hidden>
            <i />
            <i />
            <i />
          </span>
        )}
      </div>
    </div>
  );
}
