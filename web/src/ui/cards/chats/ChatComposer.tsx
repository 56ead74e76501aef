// The chat's composer: the draft with its "/" and "@" menus, the images waiting
// to go, and the attach, stop and send buttons.
import { ImagePlus, SendHorizontal, Square, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { ImageAttachment } from '../../../core/commands/agents';
import type { ChatAgent } from '../../../core/chat/chat_addressing';
import { chatMenu, pickEntry, type ChatCommand, type ChatMenuEntry } from '../../../core/chat/chat_commands';
import { isComposing } from '../../common/enter_commits';

const FIELD = 'nodrag nopan nowheel';
export const CHAT_IMAGE_TYPES = 'image/png,image/jpeg,image/gif,image/webp';

interface Props {
  draft: string;
  setDraft: (text: string, caret?: number) => void;
  caretRequest: { at: number } | null;
  agents: readonly ChatAgent[];
  images: readonly ImageAttachment[];
  onRemoveImage: (index: number) => void;
  onAttach: (files: File[]) => void;
  onSend: () => void;
  onRun: (command: ChatCommand) => void;
  onStop: () => void;
  // The text of the latest user message that has one.
  lastUserText: () => string;
  onEscape: () => boolean;
  sending: boolean;
  responding: boolean;
}

export function ChatComposer(props: Props) {
  const { draft, setDraft, caretRequest, agents, images, sending, responding } = props;
  const field = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const [caret, setCaret] = useState(0);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const noAgents = agents.length === 0;
  const menu = useMemo(() => chatMenu(draft, caret, dismissed, agents), [draft, caret, dismissed, agents]);
  const token = menu ? `${menu.kind}:${draft.slice(menu.at, caret)}` : '';

  useEffect(() => setHighlight(0), [token]);
  useEffect(() => {
    if (caretRequest === null || !field.current) return;
    field.current.focus();
    field.current.setSelectionRange(caretRequest.at, caretRequest.at);
    setCaret(caretRequest.at);
  }, [caretRequest]);

  const pick = (entry: ChatMenuEntry, runs: boolean) => {
    if (!menu) return;
    if (runs && entry.runs) {
      setDraft('');
      props.onRun(entry.runs);
      return;
    }
    const next = pickEntry(draft, caret, menu.at, entry);
    setDraft(next.text, next.caret);
  };

  const insertBreak = (target: HTMLTextAreaElement, from: number, to: number) => {
    const next = `${draft.slice(0, from)}\n${draft.slice(to)}`;
    setDraft(next, from + 1);
    target.blur();
    target.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isComposing(event)) return;
    const target = event.currentTarget;
    if (menu) {
      const count = menu.entries.length;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        setHighlight((current) => (current + (event.key === 'ArrowDown' ? 1 : count - 1)) % count);
        return;
      }
      if (event.key === 'Tab' || (event.key === 'Enter' && !event.shiftKey)) {
        event.preventDefault();
        pick(menu.entries[highlight] ?? menu.entries[0], event.key === 'Enter');
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setDismissed(draft);
        return;
      }
    }
    if (event.key === 'Escape' && props.onEscape()) {
      event.preventDefault();
      return;
    }
    if (event.key === 'ArrowUp' && draft === '') {
      const last = props.lastUserText();
      if (last) {
        event.preventDefault();
        setDraft(last, last.length);
      }
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey) return;
    const { selectionStart: from, selectionEnd: to } = target;
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      insertBreak(target, from, to);
      return;
    }
    if (from === to && from > 0 && draft[from - 1] === '\\') {
      event.preventDefault();
      insertBreak(target, from - 1, to);
      return;
    }
    event.preventDefault();
    props.onSend();
  };

  const canSend = !sending && (draft.trim() !== '' || images.length > 0) && (!noAgents || draft.trimStart().startsWith('/'));
  return (
    <div className="chat-composer">
      {menu && (
        <ul className={`chat-menu ${FIELD}`} role="listbox" aria-label={menu.kind === 'command' ? 'Comandos' : 'Agentes'}>
          {menu.entries.map((entry, index) => (
            <li
              key={entry.label}
              role="option"
              aria-selected={index === highlight}
              className={index === highlight ? 'highlighted' : ''}
              onMouseDown={(event) => {
                event.preventDefault();
                pick(entry, true);
              }}
            >
              <strong>{entry.label}</strong>
              {entry.hint && <span className="muted">{entry.hint}</span>}
              <span className="chat-menu-detail">{entry.detail}</span>
              {index === highlight && <kbd>Tab</kbd>}
            </li>
          ))}
        </ul>
      )}
      {images.length > 0 && (
        <div className="composer-attachments">
          {images.map((image, index) => (
            <span key={index} className="attachment-chip">
              <img src={`data:${image.mediaType};base64,${image.data}`} alt="" />
              <span className="attachment-name">{image.name}</span>
              <button type="button" className="icon-button" aria-label={`Remover imagem ${image.name}`} onClick={() => props.onRemoveImage(index)}>
                <X size={12} aria-hidden />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="chat-composer-row">
        <button type="button" className="icon-button" aria-label="Anexar imagens" title="Anexar imagens" disabled={noAgents} onClick={() => picker.current?.click()}>
          <ImagePlus size={15} aria-hidden />
        </button>
        <input
          ref={picker}
          type="file"
          hidden
          multiple
          accept={CHAT_IMAGE_TYPES}
          onChange={(event) => {
            props.onAttach(Array.from(event.target.files ?? []));
            event.target.value = '';
          }}
        />
        <textarea
          ref={field}
          className={`chat-field ${FIELD}`}
          aria-label="Mensagem para o chat"
          rows={2}
          disabled={noAgents}
          placeholder={noAgents ? 'Ligue instâncias para conversar' : 'Escreva para o time… @ chama alguém, / abre os comandos'}
          value={draft}
          onChange={(event) => {
            setDraft(event.target.value);
            setCaret(event.target.selectionStart);
            setDismissed((current) => (current === event.target.value ? current : null));
          }}
          onSelect={(event) => setCaret(event.currentTarget.selectionStart)}
          onKeyDown={onKeyDown}
          onPaste={(event) => {
            const files = Array.from(event.clipboardData.files);
            if (files.length === 0) return;
            event.preventDefault();
            props.onAttach(files);
          }}
        />
        {responding && (
          <button type="button" className="icon-button" aria-label="Interromper respostas" title="Interromper respostas" onClick={props.onStop}>
            <Square size={14} aria-hidden />
          </button>
        )}
        <button type="button" className="btn-primary" aria-label="Enviar mensagem" title="Enviar mensagem" disabled={!canSend} onClick={props.onSend}>
          <SendHorizontal size={15} aria-hidden />
        </button>
      </div>
    </div>
  );
}
