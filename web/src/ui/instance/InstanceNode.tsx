// An instance on the canvas: header, meta line, the live terminal, the welcome
// overlay of a stopped instance, the footer and the options menu.
import { Handle, NodeResizer, Position, useUpdateNodeInternals, type Node, type NodeProps } from '@xyflow/react';
import { GripVertical, Maximize2, Minimize2, MoreHorizontal, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { isShell } from '../../core/bridge';
import { agent_compact } from '../../core/commands/agents';
import { createDraftStore } from '../../core/composer/composer_draft';
import { errorText } from '../../core/error_text';
import { isAgentTool, toolInfo } from '../../core/constants';
import { instanceAvatar } from '../../core/instance/avatar';
import type { InstanceData } from '../../core/model/types';
import { shellDisplayName, shellMetaName } from '../../core/platform';
import { terminalScheme } from '../../core/theme';
import { useApp } from '../app_context';
import { AccountChoicePrompt } from '../agent/AccountChoicePrompt';
import { AgentComposer } from '../agent/AgentComposer';
import { AgentConversation } from '../agent/AgentConversation';
import { AgentMeta } from '../agent/AgentMeta';
import { ApprovalPrompt } from '../agent/ApprovalPrompt';
import { ContextGauge } from '../agent/ContextGauge';
import { QuestionsFormPrompt } from '../agent/QuestionsFormPrompt';
import { useAttachTarget } from '../agent/use_attach_target';
import { useAgentStatus } from '../agent/use_agent_status';
import { AvatarView } from '../avatar/AvatarView';
import { useExpansion } from '../canvas/expansion';
import { emitBus } from '../event_bus';
import { NoticeStack } from './NoticeStack';
import { OptionsMenu, type MenuItem } from './OptionsMenu';
import { createTerminalWidget, type RendererLabel, type TerminalWidget } from './terminal_widget';
import { useInstanceSession } from './use_instance_session';
import { useNotices } from './use_notices';
import { menuPlace, visualState } from './visual_state';

export type InstanceFlowNode = Node<InstanceData, 'terminal'>;

const transcriptBytes = new TextEncoder();

export const MIN_NODE_SIZE = { width: 390, height: 280 };

const SIDES = [
  ['right', Position.Right],
  ['left', Position.Left],
  ['top', Position.Top],
  ['bottom', Position.Bottom],
] as const;

export function InstanceNode({ id, data, selected }: NodeProps<InstanceFlowNode>) {
  const theme = useApp((state) => state.theme);
  const accent = useApp((state) => state.accent);
  const attention = useApp((state) => state.attention[id]);
  const { expandedId, toggle } = useExpansion();
  const expanded = expandedId === id;
  const updateNodeInternals = useUpdateNodeInternals();
  const notices = useNotices();
  const body = useRef<HTMLDivElement>(null);
  const widgetRef = useRef<TerminalWidget | undefined>(undefined);
  const widget = useCallback(() => widgetRef.current, []);
  const writeTranscript = useCallback((text: string) => widgetRef.current?.output(transcriptBytes.encode(text)), []);
  const [renderer, setRenderer] = useState<RendererLabel>('padrão');
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const captured = useRef('');
  const [removeArmed, setRemoveArmed] = useState(false);
  const [draft] = useState(createDraftStore);
  const session = useInstanceSession(id, data, widget, notices, draft);
  const sessionRef = useRef(session);
  sessionRef.current = session;
  const { setError } = notices;
  const attachTarget = useAttachTarget(setError);

  // The emulator lives as long as the node.
  useEffect(() => {
    const host = body.current!;
    const view = createTerminalWidget(host, terminalScheme(theme, accent), setRenderer, setError);
    widgetRef.current = view;
    const input = view.terminal.onData((text) => sessionRef.current.write(text));
    view.terminal.attachCustomKeyEventHandler((event) => {
      const mod = event.ctrlKey || event.metaKey;
      if (mod && !event.altKey && event.key.toLowerCase() === 'v') return false;
      if (event.type === 'keydown' && mod && event.key.toLowerCase() === 'c' && (view.terminal.hasSelection() || event.shiftKey)) {
        event.preventDefault();
        const selection = view.terminal.getSelection();
        if (selection) navigator.clipboard.writeText(selection).catch(() => setError('Não foi possível copiar a seleção.'));
        return false;
      }
      return true;
    });
    const observer = new ResizeObserver(() => {
      if (!host.clientWidth || !host.clientHeight) return;
      view.fit();
      sessionRef.current.resized(view.terminal.cols, view.terminal.rows);
    });
    observer.observe(host);
    return () => {
      observer.disconnect();
      input.dispose();
      widgetRef.current = undefined;
      view.dispose();
    };
    // The theme follows in the effect below; the emulator is made once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => widgetRef.current?.setTheme(terminalScheme(theme, accent)), [theme, accent]);

  // Handles follow the node's size after it is created or restored.
  useEffect(() => {
    if (expandedId) return;
    const frame = requestAnimationFrame(() => requestAnimationFrame(() => updateNodeInternals(id)));
    return () => cancelAnimationFrame(frame);
  }, [expandedId, id, updateNodeInternals]);

  const { open, stopping, runMode, openSession, stopSession, ended } = session;
  const coordinatedRun = runMode === 'coordinated';
  const { status: agentStatus, answered, compacting, choiceCleared, reset } = useAgentStatus(id, data, coordinatedRun, notices, writeTranscript);
  const compact = useCallback(async () => {
    await agent_compact(id);
    compacting();
  }, [id, compacting]);
  // Only the first request shows; one with questions shows as a form.
  const first = agentStatus.approvals[0];
  const approval = first && !(Array.isArray(first.questions) && first.questions.length > 0) ? first : undefined;
  // A coordinated session's status comes from its events once they arrive.
  const status = coordinatedRun && agentStatus.status ? agentStatus.status : session.status;
  useEffect(() => {
    if (coordinatedRun && (agentStatus.status === 'encerrado' || agentStatus.status === 'erro')) ended();
  }, [coordinatedRun, agentStatus.status, ended]);
  const { takenUp } = session;
  useEffect(() => {
    if (coordinatedRun && open) reset(takenUp);
  }, [coordinatedRun, open, reset, takenUp]);
  const tool = toolInfo(data.tool);
  const shell = data.tool === 'shell';
  const agent = isAgentTool(data.tool);
  const name = data.name;
  const errorShown = notices.notices.some((notice) => notice.kind === 'error');
  const mood =
    status === 'erro' || errorShown ? 'error' : first ? 'question' : status === 'trabalhando' ? 'working' : 'idle';
  const welcome = status === 'parado' || status === 'encerrado';

  const openMenuAt = (x: number, y: number) => setMenu(menuPlace(x, y, window.innerWidth, window.innerHeight));
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    captured.current = window.getSelection()?.toString() || widgetRef.current?.terminal.getSelection() || '';
    openMenuAt(event.clientX, event.clientY);
  };
  const closeMenu = useCallback(() => setMenu(null), []);
  const copySelection = () => {
    const text = captured.current || widgetRef.current?.terminal.getSelection() || window.getSelection()?.toString() || '';
    if (!text) {
      setError('Selecione o texto que deseja copiar.');
      return;
    }
    navigator.clipboard.writeText(text).then(closeMenu, () => setError('Não foi possível copiar a seleção.'));
  };
  const then = (action: () => void) => () => {
    closeMenu();
    action();
  };
  const items: MenuItem[] = [
    { label: 'Copiar seleção', run: copySelection },
    { label: 'Editar configurações', run: then(() => emitBus('edit', id)) },
    {
      label: 'Duplicar terminal',
      title: 'Cria outro terminal com as mesmas configurações, sem as ligações',
      run: then(() => emitBus('duplicate-terminal', id)),
    },
    {
      label: 'Copiar terminal',
      title: 'Cole com Ctrl+V no canvas deste ou de outro workspace',
      run: then(() => emitBus('copy-terminal', id)),
    },
    open
      ? { label: 'Encerrar sessão', disabled: !isShell, run: then(() => void stopSession()) }
      : { label: 'Abrir sessão', disabled: !isShell, run: then(() => void openSession()) },
    {
      label: 'Remover terminal',
      title: 'Encerra a sessão e remove o terminal e suas ligações',
      danger: true,
      divider: true,
      run: then(() => emitBus('remove', id)),
    },
  ];

  // The resize frame and the anchors sit outside the card, which clips its content.
  return (
    <>
      <NodeResizer
        isVisible={selected && !expanded}
        minWidth={MIN_NODE_SIZE.width}
        minHeight={MIN_NODE_SIZE.height}
        color="var(--accent)"
      />
      {SIDES.map(([side, position]) => (
        <Handle key={side} id={side} type="source" position={position} className={`anchor anchor-${side}`} />
      ))}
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
          </span>
          <span className="header-actions nodrag">
            <button
              type="button"
              className="icon-button"
              aria-label={`${expanded ? 'Restaurar' : 'Expandir'} ${name}`}
              title={expanded ? 'Restaurar tamanho (Shift+Esc)' : 'Expandir no workspace'}
              onClick={() => toggle(id)}
            >
              {expanded ? <Minimize2 size={14} aria-hidden /> : <Maximize2 size={14} aria-hidden />}
            </button>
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
              onClick={() => (removeArmed ? emitBus('remove', id) : setRemoveArmed(true))}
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
              open={coordinatedRun && open}
              notify={notices.notify}
              onError={setError}
            />
          )}
          <span className="meta-folder" title={data.cwd || undefined}>
            {data.cwd || 'Diretório padrão'}
          </span>
        </div>
        <div className="terminal-stage">
          <div
            ref={body}
            className={`terminal-body nodrag nopan nowheel${runMode === 'coordinated' ? ' managed-terminal-hidden' : ''}`}
            onPointerDown={(event) => event.stopPropagation()}
          />
          {coordinatedRun && (
            <AgentConversation
              id={id}
              cwd={data.cwd}
              avatar={instanceAvatar(id, data.avatar)}
              tool={data.tool}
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
                {status === 'encerrado'
                  ? 'Sessão encerrada'
                  : shell
                    ? shellDisplayName(data.shell)
                    : data.coordinated
                      ? 'Sessão coordenada · ligações automáticas'
                      : 'Conversa direta · fora das ligações'}
              </span>
              <button type="button" className="btn-primary" disabled={!isShell} onClick={() => void openSession()}>
                {status === 'encerrado' ? 'Reiniciar sessão' : `Abrir ${shell ? 'terminal' : 'sessão'}`}
              </button>
              <span className="muted small">
                {isShell ? 'Execução local · início manual' : 'Abra o aplicativo desktop para executar'}
              </span>
            </div>
          )}
          <NoticeStack notices={notices.notices} onDismiss={notices.dismiss} />
        </div>
        {coordinatedRun && open && approval && (
          <ApprovalPrompt id={id} approval={approval} cwd={data.cwd} onAnswered={answered} onError={setError} />
        )}
        {coordinatedRun && open && first && !approval && (
          <QuestionsFormPrompt id={id} approval={first} onAnswered={answered} onError={setError} />
        )}
        {coordinatedRun && open && !first && (
          <AccountChoicePrompt id={id} data={data} status={agentStatus} onCleared={choiceCleared} onError={setError} />
        )}
        {coordinatedRun && open && (
          <AgentComposer
            id={id}
            data={data}
            status={agentStatus}
            state={status}
            notices={notices}
            onCompact={compact}
            attachTarget={attachTarget.target}
            draft={draft}
          />
        )}
        <footer className="terminal-footer nodrag">
          <span className="footer-mode">
            {agent && !open ? (
              <button
                type="button"
                className="link-button"
                title="Alternar entre conversa direta (fora das ligações) e sessão coordenada"
                onClick={() => emitBus('mode', { id, coordinated: !data.coordinated })}
              >
                {data.coordinated ? 'Coordenado' : 'Terminal interativo'}
              </button>
            ) : (
              `${shell ? shellDisplayName(data.shell) : 'Terminal'} · ${renderer}`
            )}
          </span>
          {coordinatedRun && open && (
            <ContextGauge status={agentStatus} onCompact={() => void compact().catch((error) => setError(errorText(error)))} />
          )}
          {open ? (
            <button
              type="button"
              className="btn-secondary"
              title="Encerrar processo"
              disabled={status === 'encerrando' || stopping}
              onClick={() => void stopSession()}
            >
              {status === 'encerrando' ? 'Encerrando…' : 'Encerrar'}
            </button>
          ) : (
            <button type="button" className="btn-secondary" disabled={!isShell} onClick={() => void openSession()}>
              {status === 'parado' ? 'Iniciar' : 'Reiniciar'}
            </button>
          )}
        </footer>
        {menu && <OptionsMenu title={name} at={menu} items={items} onClose={closeMenu} />}
      </div>
    </>
  );
}
