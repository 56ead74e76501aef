// A group chat card on the canvas: its header, the conversation with the live
// progress of the agents answering, and the composer. The rules live in the
// chat room (core/chat); this view draws them and takes the user's input.
import { NodeResizer, type NodeProps } from '@xyflow/react';
import { ClipboardCopy, Eraser, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { ImageAttachment } from '../../../core/commands/agents';
import { chatCommand, quoteReply, withChip, type ChatCommand } from '../../../core/chat/chat_commands';
import { chatAgents } from '../../../core/chat/chat_members';
import { errorText } from '../../../core/error_text';
import { image_is_accepted, images_read } from '../../../core/images/images_read';
import type { ChatCard, ChatMessage } from '../../../core/model/types';
import { counted } from '../../../core/text';
import { canvasSurface } from '../../../host/canvas_image_surface';
import { useApp, usePage } from '../../app_context';
import { AvatarView } from '../../avatar/AvatarView';
import { isCommitEnter } from '../../common/enter_commits';
import { ExpandButton } from '../../common/ExpandButton';
import { useExpansion } from '../../common/expansion';
import { removeKindCard, type CardFlowNode } from '../card_registry';
import { useCardField } from '../use_card_field';
import { useRemeasure } from '../use_remeasure';
import { ChatComposer } from './ChatComposer';
import { ChatHelp } from './ChatHelp';
import { ChatMessageView, isGrouped } from './ChatMessageView';
import { ChatTyping } from './ChatTyping';
import { CHAT_MIN_SIZE } from './chat_sizes';
import { useChatRoom } from './use_chat_room';

const FIELD = 'nodrag nopan nowheel';
const NAME_MAX = 60;
const HEADER_AVATARS = 4;

export function ChatNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const page = usePage();
  const card = data.card as ChatCard;
  const { workspaceId } = data;
  const workspace = useApp((state) => state.workspaces.find((entry) => entry.id === workspaceId));
  const agents = useMemo(() => chatAgents(workspace, card), [workspace, card]);
  const { room, notice, showNotice } = useChatRoom(workspaceId, card.id);
  const { responding, progress, sending } = useStore(room.live);
  const { expandedId } = useExpansion();
  const expanded = expandedId === id;
  // A blank name keeps the stored one.
  const name = useCardField({ workspaceId, list: 'chats', card }, 'name', { stored: (text) => text.trim() || card.name });
  const [draft, setDraftText] = useState('');
  const [caretRequest, setCaretRequest] = useState<{ at: number } | null>(null);
  const [images, setImages] = useState<ImageAttachment[]>([]);
  const [help, setHelp] = useState(false);
  const [armed, setArmed] = useState(false);
  const [lightbox, setLightbox] = useState<{ url: string; name: string } | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const messages = card.messages;
  useRemeasure(id, data);

  useEffect(() => {
    if (!selected) setArmed(false);
  }, [selected]);
  useEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [messages.length, responding.length]);
  useEffect(() => {
    if (!lightbox) return;
    const close = (event: KeyboardEvent) => event.key === 'Escape' && setLightbox(null);
    window.addEventListener('keydown', close);
    return () => window.removeEventListener('keydown', close);
  }, [lightbox]);

  const setDraft = useCallback((text: string, caret?: number) => {
    setDraftText(text);
    if (caret !== undefined) setCaretRequest({ at: caret });
  }, []);

  const run = (command: ChatCommand, argument = '') => {
    if (command.name === 'help') setHelp(true);
    else if (command.name === 'summary') void room.summary(argument);
    else if (command.name === 'continue') room.release();
    else if (command.name === 'stop') void room.stop();
    else if (command.name === 'export') void room.exportMarkdown();
    else void room.clear();
  };

  const send = () => {
    const text = draft.trim();
    if (sending || (!text && images.length === 0)) return;
    const found = chatCommand(text);
    if (found) {
      setDraft('');
      run(found.command, found.argument);
      return;
    }
    if (agents.length === 0) return;
    const attached = images;
    setDraft('');
    setImages([]);
    setHelp(false);
    void room.send(text, attached);
  };

  const attach = async (files: File[]) => {
    if (files.length === 0 || agents.length === 0) return;
    const taken = files.filter(image_is_accepted);
    if (taken.length < files.length) showNotice('No chat dá para anexar só imagens PNG, JPEG, GIF ou WebP.');
    if (taken.length === 0) return;
    try {
      const read = await images_read(taken, canvasSurface);
      setImages((current) => [...current, ...read]);
    } catch (error) {
      showNotice(errorText(error));
    }
  };

  const copyMessage = useCallback(
    (message: ChatMessage) =>
      page.clipboard.writeText(message.text).then(
        () => true,
        () => {
          showNotice('Não foi possível copiar a mensagem.');
          return false;
        },
      ),
    [page, showNotice],
  );
  const agentNames = useMemo(() => agents.map((agent) => agent.name), [agents]);
  const quote = useCallback(
    (message: ChatMessage) => {
      const author = message.from !== 'user' && message.from !== 'system' ? message.name : null;
      const text = quoteReply(message.text, author, draft);
      setDraft(text, text.length);
    },
    [draft, setDraft],
  );
  const openImage = useCallback((url: string, imageName: string) => setLightbox({ url, name: imageName }), []);

  const respondingNames = responding.map((agentId) => agents.find((agent) => agent.id === agentId)?.name).filter(Boolean);
  const first = agents[0];
  const suggestions = first
    ? [`${first.name}, o que você fez até agora?`, 'O que cada um está fazendo?', ...(agents[1] ? [`@${first.name} pede para @${agents[1].name} conferir`] : [])]
    : [];

  return (
    <>
      <NodeResizer isVisible={selected && !expanded} minWidth={CHAT_MIN_SIZE.width} minHeight={CHAT_MIN_SIZE.height} color="var(--accent)" />
      <div
        className={`card-node chat-card${selected ? ' selected' : ''}`}
        role="group"
        aria-label={`Chat ${card.name}`}
        onDragOver={(event) => {
          if (agents.length && event.dataTransfer.types.includes('Files')) event.preventDefault();
        }}
        onDrop={(event) => {
          if (!agents.length || event.dataTransfer.files.length === 0) return;
          event.preventDefault();
          void attach(Array.from(event.dataTransfer.files));
        }}
      >
        <header className="chat-header">
          {responding.length > 0 && <span className="live-mark" aria-label="Respondendo agora" />}
          <input
            className={`chat-name ${FIELD}`}
            aria-label="Nome do chat"
            maxLength={NAME_MAX}
            value={name.value}
            onChange={(event) => name.edit(event.target.value)}
            onBlur={name.commit}
            onKeyDown={(event) => isCommitEnter(event) && event.currentTarget.blur()}
          />
          <span className="chat-who muted">
            {respondingNames.length ? `${respondingNames.join(', ')} respondendo…` : counted(agents.length, 'agente', 'agentes')}
          </span>
          <span className="chat-avatars">
            {agents.slice(0, HEADER_AVATARS).map((agent) => (
              <AvatarView key={agent.id} avatar={agent.avatar} tool={agent.tool} mood={responding.includes(agent.id) ? 'working' : 'idle'} size={24} title={agent.name} />
            ))}
          </span>
          <button type="button" className="icon-button" aria-label="Copiar conversa em Markdown" title="Copiar conversa em Markdown" disabled={messages.length === 0} onClick={() => void room.exportMarkdown()}>
            <ClipboardCopy size={14} aria-hidden />
          </button>
          <button type="button" className="icon-button" aria-label="Limpar conversa" title="Limpar conversa" disabled={messages.length === 0} onClick={() => void room.clear()}>
            <Eraser size={14} aria-hidden />
          </button>
          <ExpandButton id={id} name="chat" />
          <button
            type="button"
            className={`icon-button chat-remove${armed ? ' armed' : ''}`}
            aria-label={armed ? 'Remover?' : 'Remover chat'}
            title={armed ? 'Clique de novo para remover' : 'Remover chat'}
            onClick={() => (armed ? removeKindCard(page.store, workspaceId, 'chats', card.id) : setArmed(true))}
          >
            {armed ? 'Remover?' : <Trash2 size={14} aria-hidden />}
          </button>
        </header>
        <div ref={list} className={`chat-messages ${FIELD}`} aria-label="Mensagens do chat" aria-live="polite">
          {messages.length === 0 && responding.length === 0 ? (
            <div className="chat-empty">
              {first ? (
                <>
                  <strong>Comece a conversa</strong>
                  <p>Use @Nome ou &quot;Nome,&quot; para chamar alguém. Sem nome, todos respondem. Cole ou arraste imagens, e digite / para ver os comandos.</p>
                  <div className="chat-suggestions">
                    {suggestions.map((suggestion) => (
                      <button key={suggestion} type="button" className="btn-secondary" onClick={() => setDraft(suggestion, suggestion.length)}>
                        {suggestion}
                      </button>
                    ))}
                  </div>
                </>
              ) : (
                <>
                  <strong>Nenhum agente ainda</strong>
                  <p>Arraste da borda deste chat até uma instância para trazê-la para a conversa.</p>
                </>
              )}
            </div>
          ) : (
            messages.map((message, index) => (
              <ChatMessageView
                key={message.id}
                message={message}
                grouped={isGrouped(message, messages[index - 1])}
                agent={agents.find((agent) => agent.id === message.from)}
                names={agentNames}
                onCopy={copyMessage}
                onQuote={quote}
                onOpenImage={openImage}
              />
            ))
          )}
          {responding.map((agentId) => {
            const agent = agents.find((entry) => entry.id === agentId);
            return agent ? <ChatTyping key={agentId} agent={agent} progress={progress[agentId]} /> : null;
          })}
        </div>
        {help && <ChatHelp onClose={() => setHelp(false)} />}
        {notice && (
          <p className="chat-notice" role="status">
            {notice}
          </p>
        )}
        <ChatComposer
          draft={draft}
          setDraft={setDraft}
          caretRequest={caretRequest}
          agents={agents}
          images={images}
          onRemoveImage={(index) => setImages((current) => current.filter((_, at) => at !== index))}
          onAttach={(files) => void attach(files)}
          onSend={send}
          onRun={(command) => run(command)}
          onStop={() => void room.stop()}
          lastUserText={() => [...messages].reverse().find((message) => message.from === 'user' && message.text)?.text ?? ''}
          onEscape={() => {
            if (!help) return false;
            setHelp(false);
            return true;
          }}
          sending={sending}
          responding={responding.length > 0}
        />
        <footer className="chat-chips">
          {agents.map((agent) => (
            <button key={agent.id} type="button" className="chat-chip" title={`Chamar ${agent.name} (${agent.role})`} onClick={() => setDraft(withChip(draft, agent.name), withChip(draft, agent.name).length)}>
              @{agent.name}
            </button>
          ))}
        </footer>
        {lightbox && (
          <div className={`chat-lightbox ${FIELD}`} role="dialog" aria-label={lightbox.name} onClick={() => setLightbox(null)}>
            <img src={lightbox.url} alt={lightbox.name} />
          </div>
        )}
      </div>
    </>
  );
}
