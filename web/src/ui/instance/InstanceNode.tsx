// An instance on the canvas: the frame around its panes. Header, meta line, the
// stage with the terminal pane, the conversation and the welcome overlay of a
// stopped instance, the agent pane of an open coordinated session, the footer
// with its stop (two clicks while background processes run) and the worktree
// chip, the options menu and the background-process cards.
import { NodeResizer, useUpdateNodeInternals, type Node, type NodeProps } from '@xyflow/react';
import { Terminal } from '@xterm/xterm';
import { GripVertical, MoreHorizontal, Radar, Trash2, XCircle } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { isShell } from '../../core/commands/bridge';
import { agent_pr_context, agent_pr_open } from '../../core/commands/agents';
import { processCount } from '../../core/agent/background_processes';
import { isAgentTool, toolInfo } from '../../core/constants';
import { errorText } from '../../core/error_text';
import { instanceAvatar } from '../../core/instance/avatar';
import { stopButton, stopStep } from '../../core/instance/stop_arming';
import type { PrContext, PullRequest } from '../../core/git/git_records';
import type { InstanceData } from '../../core/model/types';
import type { InstanceTarget } from '../../core/page/instance_commands';
import { runReportedCommand } from '../../core/page/page_commands';
import { shellDisplayName, shellMetaName } from '../../core/platform';
import { useApp, usePage } from '../app_context';
import { AgentConversation } from '../agent/AgentConversation';
import { AgentMeta } from '../agent/AgentMeta';
import { BackgroundProcessList } from '../agent/BackgroundProcessList';
import { ContextGauge } from '../agent/ContextGauge';
import { LoginPrompt } from '../agent/LoginPrompt';
import { useAttachTarget } from '../agent/use_attach_target';
import { useBackgroundProcesses } from '../agent/use_background_processes';
import { AvatarView } from '../avatar/AvatarView';
import { ExpandButton } from '../common/ExpandButton';
import { useExpansion } from '../common/expansion';
import { NodeAnchors } from '../common/NodeAnchors';
import { AgentPane } from './AgentPane';
import { NoticeStack } from '../common/NoticeStack';
import { PrDialog } from '../git/PrDialog';
import { OptionsMenu, type InstanceCommandName, type MenuEntry } from './OptionsMenu';
import { TerminalPane } from './TerminalPane';
import type { TerminalWidget } from './terminal_widget';
import type { RendererLabel } from './webgl_residency';
import { useCoordinatedRun } from './use_coordinated_run';
import { ELSEWHERE, useInstanceSession } from './use_instance_session';
import { LOGIN_CHECK_STATUS } from '../../core/agent/agent_status';
import { keptDraftStore } from './kept_draft';
import { useNotices } from '../common/use_notices';
import { useWorktree } from './use_worktree';
import { PrOffer } from './PrOffer';
import { WorktreeChip } from './WorktreeChip';
import { WorktreeMenuItems } from './WorktreeMenuItems';
import { menuPlace, visualState } from './visual_state';

export type InstanceFlowNode = Node<InstanceData, 'terminal'>;

// The emulator's own texts, read as each node's emulator opens: the label of
// the field that takes the keys, and what a screen reader hears when output floods.
Terminal.strings.promptLabel = 'Entrada do terminal';
Terminal.strings.tooMuchOutput = 'Saída demais para ler em voz alta. Navegue pelas linhas para ler.';

const transcriptBytes = new TextEncoder();

export const MIN_NODE_SIZE = { width: 390, height: 280 };

// The options menu offers to open or to stop the session, by whether it runs.
const menuEntries = (open: boolean): MenuEntry[] => [
  { command: 'copy-selection' },
  { command: 'edit-instance' },
  { command: 'duplicate-instance' },
  { command: 'copy-instance' },
  { command: open ? 'stop-session' : 'open-session' },
  { command: 'remove-instance', danger: true, divider: true },
];

export function InstanceNode({ id, data, selected }: NodeProps<InstanceFlowNode>) {
  const page = usePage();
  const attention = useApp((state) => state.attention[id]);
  const { expandedId, follow, toggleFollow } = useExpansion();
  const expanded = expandedId === id;
  const updateNodeInternals = useUpdateNodeInternals();
  const notices = useNotices();
  const { setError } = notices;
  const widgetRef = useRef<TerminalWidget | undefined>(undefined);
  const widget = useCallback(() => widgetRef.current, []);
  const writeTranscript = useCallback((text: string) => widgetRef.current?.output(transcriptBytes.encode(text)), []);
  const [renderer, setRenderer] = useState<RendererLabel>('padrão');
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const captured = useRef('');
  const [removeArmed, setRemoveArmed] = useState(false);
  const [draft] = useState(() => keptDraftStore(id));
  const processes = useBackgroundProcesses(id);
  const [stopArmed, setStopArmed] = useState(false);
  // The first stop while processes run only arms it; the next one stops.
  const holdStop = useRef<() => boolean>(() => false);
  holdStop.current = () => {
    const hold = stopStep(stopArmed, processes.running) === 'arm';
    setStopArmed(hold);
    return hold;
  };
  const session = useInstanceSession(id, data, widget, notices, draft, holdStop);
  const run = useCoordinatedRun(id, data, session, notices, writeTranscript);
  const attachTarget = useAttachTarget(setError);
  const worktree = useWorktree(id, data, run.status, notices);

  // Handles follow the node's size after it is created or restored.
  useEffect(() => {
    if (expandedId) return;
    const frame = requestAnimationFrame(() => requestAnimationFrame(() => updateNodeInternals(id)));
    return () => cancelAnimationFrame(frame);
  }, [expandedId, id, updateNodeInternals]);

  const { open, stopping, runMode } = session;
  const { coordinated, agentStatus, status } = run;
  const tool = toolInfo(data.tool);
  const shell = data.tool === 'shell';
  const agent = isAgentTool(data.tool);
  const name = data.name;
  const errorShown = notices.notices.some((notice) => notice.kind === 'error');
  const mood =
    status === 'erro' || errorShown ? 'error' : run.request ? 'question' : status === 'trabalhando' ? 'working' : 'idle';
  // A terminal open in another page is offered back here.
  const elsewhere = status === ELSEWHERE;
  const welcome = status === 'parado' || status === 'encerrado' || elsewhere;
  const idle = agentStatus.turn === 'idle';
  const armed = stopArmed && processes.running > 0;
  const stopLook = stopButton(armed, processes.running, status === 'encerrando');
  const processList = <BackgroundProcessList id={id} processes={processes} inline={expanded} onError={setError} />;

  const target: InstanceTarget = {
    instanceId: id,
    selection: () => captured.current || widgetRef.current?.terminal.getSelection() || window.getSelection()?.toString() || '',
  };
  const perform = (command: InstanceCommandName) => runReportedCommand(page, command, target);
  const openMenuAt = (x: number, y: number) => setMenu(menuPlace(x, y, window.innerWidth, window.innerHeight));
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    captured.current = window.getSelection()?.toString() || widgetRef.current?.terminal.getSelection() || '';
    openMenuAt(event.clientX, event.clientY);
  };
  const closeMenu = useCallback(() => setMenu(null), []);

  // The resize frame and the anchors sit outside the card, which clips its content.
  return (
    <>
      {!expanded && processList}
      <NodeResizer
        isVisible={selected && !expanded}
        minWidth={MIN_NODE_SIZE.width}
        minHeight={MIN_NODE_SIZE.height}
        color="var(--accent)"
      />
      <NodeAnchors />
      <div
        className={`terminal-card${selected ? ' selected' : ''}${attention ? ` attention-${attention}` : ''}`}
        data-state={visualState(status, open)}
        onContextMenu={onContextMenu}
        onDragOver={(event) => {
          if (event.dataTransfer.types.includes('Files')) {
            event.preventDefault();
            event.dataTransfer.dropEffect = 'copy';
          }
        }}
        onDrop={(event) => {
          // Dropped and pasted files go to a coordinated session's composer.
          if (!event.dataTransfer.files.length) return;
          event.preventDefault();
          attachTarget.attach([...event.dataTransfer.files]);
        }}
        onPaste={(event) => {
          if (!event.clipboardData.files.length) return;
          event.preventDefault();
          if (!(open && runMode === 'pty')) attachTarget.attach([...event.clipboardData.files]);
        }}
      >
        <header className="terminal-drag">
          <GripVertical size={14} className="grip" aria-hidden />
          <AvatarView avatar={instanceAvatar(id, data.avatar)} tool={data.tool} mood={mood} size={30} />
          <span className="terminal-name" title={name}>
            {name}
          </span>
          <span className="role-tag" title={data.instructions || data.role} aria-label={`Papel: ${data.role}`}>
            {data.role}
          </span>
          {tool && (
            <span className="tool-tag" title={tool.label} style={{ color: tool.color, background: `${tool.color}1c` }}>
              {tool.short}
            </span>
          )}
          <span className="status-pill">
            <span className={`status-dot${open ? ' lit' : ''}`} aria-hidden />
            {status}
            {processes.running > 0 && ` · ${processCount(processes.running)}`}
          </span>
          <span className="header-actions nodrag">
            {expanded && (
              <button
                type="button"
                className={`icon-button${follow ? ' on' : ''}`}
                aria-label="Acompanhar fluxo automaticamente"
                aria-pressed={follow}
                title={follow ? 'Acompanhamento automático ligado' : 'Acompanhamento automático desligado'}
                onClick={toggleFollow}
              >
                <Radar size={14} aria-hidden />
              </button>
            )}
            <ExpandButton id={id} name={name} />
            <button
              type="button"
              className="icon-button"
              aria-label={`Opções de ${name}`}
              title="Opções do terminal"
              onClick={(event) => {
                if (menu) return setMenu(null);
                const box = event.currentTarget.getBoundingClientRect();
                captured.current = '';
                openMenuAt(box.left, box.bottom + 4);
              }}
            >
              <MoreHorizontal size={14} aria-hidden />
            </button>
            <button
              type="button"
              className={`icon-button${removeArmed ? ' armed' : ''}`}
              aria-label="Remover instância"
              title={removeArmed ? 'Clique de novo para remover' : 'Remover instância'}
              onClick={() => (removeArmed ? perform('remove-instance') : setRemoveArmed(true))}
              onMouseLeave={() => setRemoveArmed(false)}
            >
              <Trash2 size={14} aria-hidden />
            </button>
          </span>
        </header>
        <div className="terminal-meta">
          <span>{shell ? shellMetaName(data.shell) : (tool?.label ?? data.tool)}</span>
          {agent && (
            <AgentMeta
              id={id}
              data={data}
              status={agentStatus}
              open={coordinated && open}
              notify={notices.notify}
              onError={setError}
            />
          )}
          <span className="meta-folder" title={data.cwd || undefined}>
            {data.cwd || 'Diretório padrão'}
          </span>
        </div>
        <div className="terminal-stage">
          <TerminalPane
            widget={widgetRef}
            hidden={coordinated}
            onInput={session.write}
            onResize={session.resized}
            onRenderer={setRenderer}
            onError={setError}
          />
          {coordinated && (
            <AgentConversation
              id={id}
              cwd={data.cwd}
              avatar={instanceAvatar(id, data.avatar)}
              tool={data.tool}
              waitingLogin={!!agentStatus.login}
              checkingLogin={status === LOGIN_CHECK_STATUS}
              onError={setError}
            />
          )}
          {welcome && (
            <div className="terminal-welcome nodrag">
              <span className="welcome-icon" aria-hidden>
                {shell ? '❯_' : (tool?.short ?? '')}
              </span>
              <strong>{name}</strong>
              <span className="muted">
                {elsewhere
                  ? 'Este terminal está aberto em outra página.'
                  : status === 'encerrado'
                    ? 'Sessão encerrada'
                    : shell
                      ? shellDisplayName(data.shell)
                      : data.coordinated
                        ? 'Sessão coordenada · ligações automáticas'
                        : 'Conversa direta · fora das ligações'}
              </span>
              <button type="button" className="btn-primary" disabled={!isShell()} onClick={() => perform('open-session')}>
                {elsewhere
                  ? 'Trazer para esta página'
                  : status === 'encerrado'
                    ? 'Reiniciar sessão'
                    : `Abrir ${shell ? 'terminal' : 'sessão'}`}
              </button>
              <span className="muted small">
                {isShell() ? 'Execução local · início manual' : 'Abra o aplicativo desktop para executar'}
              </span>
            </div>
          )}
          <NoticeStack
            notices={notices.notices}
            onDismiss={notices.dismiss}
            head={worktree.offer && <PrOffer worktree={worktree} idle={idle} />}
          />
        </div>
        {expanded && processList}
        {coordinated && agentStatus.login && <LoginPrompt login={agentStatus.login} />}
        {coordinated && !open && agentStatus.failure && (
          <div className="agent-failure nodrag nowheel" role="note" aria-label="Motivo do erro">
            <XCircle size={14} aria-hidden />
            <span>{agentStatus.failure}</span>
          </div>
        )}
        {coordinated && open && (
          <AgentPane
            id={id}
            data={data}
            run={run}
            notices={notices}
            attachTarget={attachTarget.target}
            draft={draft}
            foreground={processes.foreground}
          />
        )}
        <footer className="terminal-footer nodrag">
          <span className="footer-mode">
            {agent && !open ? (
              <button
                type="button"
                className="link-button"
                title="Alternar entre conversa direta (fora das ligações) e sessão coordenada"
                onClick={() => perform('toggle-coordinated')}
              >
                {data.coordinated ? 'Coordenado' : 'Terminal interativo'}
              </button>
            ) : (
              `${shell ? shellDisplayName(data.shell) : 'Terminal'} · ${renderer}`
            )}
          </span>
          {coordinated && open && <WorktreeChip name={name} worktree={worktree} idle={idle} onError={setError} />}
          {coordinated && open && (
            <ContextGauge status={agentStatus} onCompact={() => void run.compact().catch((error) => setError(errorText(error)))} />
          )}
          {open ? (
            <span className="stop-group">
              {armed && (
                <button type="button" className="btn-secondary" onClick={() => setStopArmed(false)}>
                  Manter
                </button>
              )}
              <button
                type="button"
                className={`btn-secondary${armed ? ' armed' : ''}`}
                title={stopLook.title}
                disabled={status === 'encerrando' || stopping}
                onClick={() => perform('stop-session')}
                onBlur={() => setStopArmed(false)}
              >
                {stopLook.label}
              </button>
            </span>
          ) : (
            <button type="button" className="btn-secondary" disabled={!isShell()} onClick={() => perform('open-session')}>
              {elsewhere ? 'Trazer para cá' : status === 'parado' ? 'Iniciar' : 'Reiniciar'}
            </button>
          )}
        </footer>
        {menu && (
          <OptionsMenu
            title={name}
            at={menu}
            entries={menuEntries(open)}
            target={target}
            onClose={closeMenu}
            onError={setError}
            extra={
              agent && (
                <WorktreeMenuItems
                  worktree={worktree}
                  canOpenPr={!!data.cwd && idle}
                  canDiscard={!!data.worktree && !open}
                  onClose={closeMenu}
                />
              )
            }
          />
        )}
        {worktree.dialog &&
          createPortal(
            <PrDialog
              name={name}
              load={() => agent_pr_context<PrContext>(id)}
              submit={(request) => agent_pr_open<PullRequest>(id, { ...request })}
              isolated={!!worktree.status}
              initialTitle={worktree.dialog.title}
              initialBody={worktree.dialog.body}
              onDone={worktree.prDone}
              onClose={worktree.closeDialog}
            />,
            document.body,
          )}
      </div>
    </>
  );
}
