// The task field under a coordinated session: Enter sends (or queues behind the
// running turn), Escape cancels it, "/" runs the composer's commands, "@" names
// project files, images and files go along as attachments, and Ctrl+B sends the
// running command or the written task to the background.
import { FastForward, Layers, Paperclip, Send } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useStore } from 'zustand';
import type { AgentStatus } from '../../core/agent/agent_status';
import { agent_background, agent_clear, agent_interrupt, agent_send, agent_worker } from '../../core/commands/agents';
import { openAccounts } from '../../core/accounts/login_required';
import { imagePreviews, taskText } from '../../core/composer/attachments';
import { backgroundKey } from '../../core/composer/background_task';
import type { DraftStore, PanelName } from '../../core/composer/composer_draft';
import { historyAdd, historyRead } from '../../core/composer/composer_history';
import { walkHistory, type HistoryWalk } from '../../core/composer/history_walk';
import { effortChange, modelChange } from '../../core/composer/model_choice';
import { parseSlash, type SlashCommand } from '../../core/composer/slash_commands';
import { chooseSuggestion } from '../../core/composer/suggestions';
import { toolInfo } from '../../core/constants';
import { errorText } from '../../core/error_text';
import type { InstanceData } from '../../core/model/types';
import { updateInstanceData } from '../../core/state/app_store';
import { resetConversation } from '../../core/state/instance_resets';
import { canvasSurface } from '../../host/canvas_image_surface';
import { usePage } from '../app_context';
import type { Notices } from '../common/use_notices';
import { ActivityStrip } from './ActivityStrip';
import { BackgroundDialog, type BackgroundChoice } from './BackgroundDialog';
import { ComposerAttachments } from './ComposerAttachments';
import { ComposerField } from './ComposerField';
import { ComposerMenu } from './ComposerMenu';
import { ComposerPanel } from './ComposerPanel';
import { SessionPicker } from './SessionPicker';
import type { AttachFiles } from './use_attach_target';
import { useComposerAttachments } from './use_composer_attachments';
import { useComposerSuggestions } from './use_composer_suggestions';
import { useResumePicker } from './use_resume_picker';
import { isComposing } from '../common/enter_commits';

interface Props {
  id: string;
  data: InstanceData;
  status: AgentStatus;
  // The node's status text, shown by /status.
  state: string;
  notices: Notices;
  onCompact: () => Promise<void>;
  // Where the node sends dropped and pasted files while the composer is open.
  attachTarget: RefObject<AttachFiles | null>;
  // The node's unsent text and attachments, which outlive the composer.
  draft: DraftStore;
  // Commands the agent runs in the foreground of its turn.
  foreground: number;
}

const PANELS: readonly SlashCommand[] = ['status', 'usage', 'help'];

export function AgentComposer({ id, data, status, state, notices, onCompact, attachTarget, draft, foreground }: Props) {
  const { store, storage } = usePage();
  const { turn } = status;
  const name = data.name;
  const approvalPending = status.approvals.length > 0;
  const { notify, setError } = notices;
  const text = useStore(draft, (now) => now.text);
  const [caret, setCaret] = useState(0);
  const [sending, setSending] = useState(false);
  const [backgroundOpen, setBackgroundOpen] = useState(false);
  const panel = useStore(draft, (now) => now.panel);
  const setPanel = (next: PanelName | null) => draft.setState({ panel: next });
  const [dismissed, setDismissed] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const pendingCaret = useRef<number | null>(null);
  const walk = useRef<HistoryWalk | null>(null);
  // The text as the composer last wrote it; any other text came from outside.
  const written = useRef<string | null>(null);
  const { attachments, attaching, attach, removeImage, removeFile, clear: clearAttachments } = useComposerAttachments(id, draft, setError);
  const suggestions = useComposerSuggestions({ id, tool: data.tool, model: data.model ?? '', text, caret, dismissed });
  const { context, menu, highlight } = suggestions;
  const hasAttachment = attachments.images.length + attachments.files.length > 0;
  const resume = useResumePicker(id, setError);

  useEffect(() => {
    attachTarget.current = attach;
    return () => {
      attachTarget.current = null;
    };
  }, [attachTarget, attach]);

  // A restored draft or an inserted prompt ends any history walk and puts the
  // caret at the end.
  useLayoutEffect(() => {
    if (text === written.current) return;
    written.current = text;
    walk.current = null;
    field.current?.setSelectionRange(text.length, text.length);
    setCaret(text.length);
  }, [text]);

  // A text set by a command or a suggestion puts the caret where it asks.
  useLayoutEffect(() => {
    const at = pendingCaret.current;
    if (at === null || !field.current) return;
    pendingCaret.current = null;
    field.current.setSelectionRange(at, at);
  });

  const setText = (value: string) => {
    written.current = value;
    draft.setState({ text: value });
  };
  const replaceText = (value: string, at = value.length) => {
    walk.current = null;
    pendingCaret.current = at;
    setText(value);
    setCaret(at);
  };
  const edit = (value: string, at: number) => {
    walk.current = null;
    setText(value);
    setCaret(at);
  };

  const applySetting = (command: 'model' | 'effort', value: string) => {
    const change = command === 'model' ? modelChange(value) : effortChange(value);
    updateInstanceData(store, id, change.settings);
    notify(change.notice, 'info');
    replaceText('');
  };

  const runCommand = async (command: SlashCommand, argument: string) => {
    if (command === 'model' || command === 'effort') {
      if (argument) applySetting(command, argument);
      else replaceText(`/${command} `);
    } else if (command === 'clear') {
      try {
        await agent_clear(id);
        resetConversation(store, id);
        replaceText('');
        setPanel(null);
        notify('Conversa nova iniciada.', 'info');
      } catch (error) {
        setError(errorText(error));
      }
    } else if (command === 'compact') {
      try {
        await onCompact();
        replaceText('');
        setPanel(null);
      } catch (error) {
        setError(errorText(error));
      }
    } else if (command === 'resume') {
      replaceText('');
      resume.open(argument);
    } else if (command === 'login') {
      // The tool's own /login would need its terminal: logins live in Contas.
      replaceText('');
      openAccounts(store, data.tool);
    } else if (PANELS.includes(command)) {
      setPanel(command as PanelName);
      replaceText('');
    }
  };

  // What a sent task leaves behind: its text in the history, an empty field.
  const sent = () => {
    if (text.trim() !== '') historyAdd(id, text, storage);
    replaceText('');
    setError('');
  };

  const send = async (background = false) => {
    if ((text.trim() === '' && !hasAttachment) || attaching || sending || approvalPending) return;
    const slash = background ? null : parseSlash(text);
    if (slash) return runCommand(slash.command, slash.argument);
    if (background && data.tool !== 'claude') return notify('Tarefas em segundo plano estão disponíveis no Claude Code.', 'warning');
    setSending(true);
    try {
      const previews = await imagePreviews(attachments.images, canvasSurface);
      const files = attachments.files.map((file) => file.path);
      await agent_send({ id, text: taskText(text, attachments), images: attachments.images, files, background }, { previews });
      sent();
      clearAttachments();
    } catch (error) {
      setError(errorText(error));
    } finally {
      setSending(false);
    }
  };

  // A worker takes the text alone; the attachments stay for the next task.
  const runWorker = async ({ tool, model, effort }: { tool: string; model: string; effort: string }) => {
    if (text.trim() === '' || sending) return;
    setSending(true);
    try {
      await agent_worker(id, text.trim(), tool, model, effort);
      sent();
    } catch (error) {
      setError(errorText(error));
    } finally {
      setSending(false);
    }
  };

  const submitBackground = (choice: BackgroundChoice) => {
    setBackgroundOpen(false);
    void (choice.withHistory ? send(true) : runWorker(choice.choice));
  };

  const toBackground = () => agent_background(id).catch((error) => setError(errorText(error)));

  const cancel = () => {
    if (turn === 'working') agent_interrupt(id).catch((error) => setError(errorText(error)));
  };

  const choose = (index: number, key: 'Tab' | 'Enter') => {
    const item = menu?.items[index];
    if (!context || !item) return;
    const choice = chooseSuggestion(context, item, text, caret, key);
    if (choice.kind === 'text') replaceText(choice.text, choice.caret);
    else if (choice.kind === 'apply') applySetting(choice.command, choice.value);
    else void runCommand(choice.command, '');
  };

  // ArrowUp only from the first line, ArrowDown only from the last, with no selection.
  const walkKey = (event: KeyboardEvent<HTMLTextAreaElement>, direction: 'up' | 'down') => {
    const area = event.currentTarget;
    const at = area.selectionStart;
    if (at !== area.selectionEnd) return;
    const onEdge = direction === 'up' ? !text.slice(0, at).includes('\n') : !text.slice(at).includes('\n');
    const step = onEdge ? walkHistory(historyRead(id, storage), walk.current, direction, text) : null;
    if (!step) return;
    event.preventDefault();
    replaceText(step.text);
    walk.current = step.walk;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isComposing(event)) return;
    const plain = !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey;
    const { key } = event;
    if (menu && menu.items.length > 0 && plain && (key === 'ArrowDown' || key === 'ArrowUp')) {
      event.preventDefault();
      suggestions.move(key === 'ArrowDown' ? 1 : -1);
    } else if (menu && menu.items.length > 0 && plain && (key === 'Tab' || key === 'Enter')) {
      event.preventDefault();
      choose(highlight, key);
    } else if (key === 'Escape' && menu) {
      event.preventDefault();
      setDismissed(text);
    } else if (key === 'Escape' && turn === 'working') {
      event.preventDefault();
      cancel();
    } else if (key === 'Escape' && panel) {
      event.preventDefault();
      setPanel(null);
    } else if (plain && (key === 'ArrowUp' || key === 'ArrowDown')) {
      walkKey(event, key === 'ArrowUp' ? 'up' : 'down');
    } else if ((event.ctrlKey || event.metaKey) && key.toLowerCase() === 'b') {
      event.preventDefault();
      const action = backgroundKey({ turn, foreground, text, approvalPending });
      if (action === 'command') void toBackground();
      else if (action === 'dialog') setBackgroundOpen(true);
    } else if (key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      const area = event.currentTarget;
      const { selectionStart: start, selectionEnd: end } = area;
      if (event.ctrlKey || event.metaKey) return replaceText(`${text.slice(0, start)}\n${text.slice(end)}`, start + 1);
      // A backslash before the caret continues the task on a new line.
      if (start === end && text[start - 1] === '\\') return replaceText(`${text.slice(0, start - 1)}\n${text.slice(start)}`, start);
      void send();
    }
  };

  const idle = turn === 'idle';
  const shown = {
    tool: data.tool,
    model: status.session?.model || data.model || '',
    effort: status.session?.effort || data.effort || '',
  };
  return (
    <form
      className="agent-input nodrag nopan"
      onSubmit={(event) => {
        event.preventDefault();
        void send();
      }}
    >
      <ComposerAttachments attachments={attachments} onRemoveImage={removeImage} onRemoveFile={removeFile} />
      <ActivityStrip activities={status.activities} />
      {panel && <ComposerPanel name={panel} data={data} status={status} state={state} onClose={() => setPanel(null)} />}
      {menu && (
        <ComposerMenu
          menu={menu}
          highlight={highlight}
          onPoint={suggestions.setHighlight}
          onChoose={(index) => choose(index, 'Enter')}
        />
      )}
      <div className="composer-row">
        <span className="composer-prompt" aria-hidden>
          ❯
        </span>
        <ComposerField
          field={field}
          value={text}
          aria-label={`Tarefa para ${name}`}
          placeholder={
            idle ? `Envie uma tarefa para ${name}… / comandos · @ arquivos` : 'Turno em andamento… Enter coloca na fila · Esc cancela o turno'
          }
          onChange={(event) => edit(event.target.value, event.target.selectionStart)}
          onSelect={(event) => setCaret(event.currentTarget.selectionStart)}
          onKeyDown={onKeyDown}
        />
      </div>
      <div className="composer-tools">
        <input
          ref={chooser}
          type="file"
          multiple
          hidden
          onChange={(event) => {
            const chosen = [...(event.target.files ?? [])];
            event.target.value = '';
            void attach(chosen);
          }}
        />
        <button type="button" className="icon-button" title="Anexar arquivos" aria-label="Anexar arquivos" disabled={attaching} onClick={() => chooser.current?.click()}>
          <Paperclip size={14} aria-hidden />
        </button>
        <span className="muted small">Enter envia · / comandos · @ arquivos · Ctrl+B em segundo plano</span>
        {turn === 'working' && foreground > 0 && (
          <button
            type="button"
            className="icon-button"
            title="Mandar o comando para segundo plano (como Ctrl+B no terminal): ele continua rodando e o turno segue."
            aria-label="Mandar o comando para segundo plano"
            onClick={() => void toBackground()}
          >
            <FastForward size={14} aria-hidden />
          </button>
        )}
        {!idle && (
          <button
            type="button"
            className="btn-secondary"
            title="Cancelar o turno atual (Esc). A sessão continua aberta."
            disabled={turn === 'cancelling'}
            onClick={cancel}
          >
            Cancelar
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          title="Enviar em segundo plano (Ctrl+B): escolha o modelo; a tarefa roda à parte e o terminal fica livre"
          aria-label="Enviar em segundo plano"
          disabled={text.trim() === '' || approvalPending}
          onClick={() => setBackgroundOpen(true)}
        >
          <Layers size={14} aria-hidden />
        </button>
        <button
          type="submit"
          className="btn-primary"
          title={idle ? 'Enviar tarefa' : 'Colocar na fila'}
          aria-label={idle ? 'Enviar tarefa' : 'Colocar na fila'}
          disabled={(text.trim() === '' && !hasAttachment) || approvalPending}
        >
          <Send size={14} aria-hidden />
        </button>
      </div>
      {resume.picker && (
        <SessionPicker
          sessions={resume.picker.sessions}
          current={resume.picker.current}
          error={resume.picker.error}
          tool={toolInfo(data.tool)?.label ?? data.tool}
          initialQuery={resume.picker.query}
          onPick={(item) => void resume.pick(item)}
          onClose={resume.close}
        />
      )}
      {backgroundOpen && (
        <BackgroundDialog
          task={text.trim()}
          instanceTool={data.tool}
          shown={shown}
          onSubmit={submitBackground}
          onClose={() => setBackgroundOpen(false)}
        />
      )}
    </form>
  );
}
