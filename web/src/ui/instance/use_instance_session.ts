// An instance node's session: open, stop and destroy, with a generation that
// drops channel messages and completions of an older session. The session is
// registered in the page's directory for commands and other views.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { isShell, onReconnect } from '../../core/commands/bridge';
import { LOGIN_CHECK_STATUS, statusFromState } from '../../core/agent/agent_status';
import { agent_snapshot, agent_start, agent_stop } from '../../core/commands/agents';
import { conversationTake } from '../../core/agent/conversation_take';
import { terminal_close, terminal_create, terminal_resize, terminal_write } from '../../core/commands/terminals';
import { withPrompt, type DraftStore } from '../../core/composer/composer_draft';
import { isAgentTool } from '../../core/constants';
import { onTerminalsEvent, type AgentEvent } from '../../core/commands/events';
import { errorText } from '../../core/error_text';
import type { InstanceData } from '../../core/model/types';
import { OPEN_STATES } from '../../core/instance/still_running';
import { onSessionReset, resetConversation } from '../../core/state/instance_resets';
import { useApp, usePage } from '../app_context';
import { bracketedPaste } from './bracketed_paste';
import type { Notices } from '../common/use_notices';
import type { TerminalWidget } from './terminal_widget';

export type TerminalMessage =
  | Uint8Array
  | { type: 'exit'; code: number }
  | { type: 'error'; message: string }
  | { type: 'taken' };

// The status of a terminal another page took up: it runs on there, and
// opening it here takes it back.
export const ELSEWHERE = 'em outra página';

const DEFAULT_GRID = { cols: 80, rows: 24 };

const NO_EVENTS: AgentEvent[] = [];

const encoder = new TextEncoder();

export function useInstanceSession(
  id: string,
  data: InstanceData,
  widget: () => TerminalWidget | undefined,
  notices: Notices,
  draft: DraftStore,
  // Asked before each stop; true holds it back (a stop that asks first).
  holdStop?: RefObject<() => boolean>,
) {
  const { store, sessions } = usePage();
  const [status, setStatus] = useState('parado');
  const [open, setOpenState] = useState(false);
  const [stopping, setStoppingState] = useState(false);
  const [runMode, setRunMode] = useState<'pty' | 'coordinated'>('pty');
  // The kept events of a session taken up after a reload, to rebuild its status from.
  const [takenUp, setTakenUp] = useState(NO_EVENTS);
  // Mirrors of the flags for callbacks that outlive a render.
  const flags = useRef({ open: false, stopping: false, mode: 'pty' as 'pty' | 'coordinated', generation: 0 });
  const grid = useRef({ ...DEFAULT_GRID });
  // The output channel of the running terminal; closed when it ends or is replaced.
  const channel = useRef<{ close(): void } | undefined>(undefined);
  const closeChannel = useCallback(() => {
    channel.current?.close();
    channel.current = undefined;
  }, []);
  const dataRef = useRef(data);
  dataRef.current = data;
  const { setError } = notices;

  const setOpen = useCallback((value: boolean) => {
    flags.current.open = value;
    setOpenState(value);
  }, []);
  const setStopping = useCallback((value: boolean) => {
    flags.current.stopping = value;
    setStoppingState(value);
  }, []);

  const onMessage = useCallback(
    (generation: number, message: TerminalMessage) => {
      if (generation !== flags.current.generation) return;
      if (message instanceof Uint8Array) {
        widget()?.output(message);
      } else if (message.type === 'exit') {
        closeChannel();
        const byUser = flags.current.stopping;
        setOpen(false);
        setStatus('encerrado');
        if (byUser || message.code === 0) setError('');
        setStopping(false);
        widget()?.terminal.blur();
        widget()?.output(encoder.encode(`\r\n\x1b[90m[processo encerrado: ${message.code}]\x1b[0m\r\n`));
      } else if (message.type === 'error') {
        if (flags.current.stopping) return;
        setError(message.message);
        setOpen(false);
        setStatus('erro');
      } else if (message.type === 'taken') {
        // Nothing more comes here, and a new connection must not take it back by itself.
        flags.current.generation++;
        closeChannel();
        setOpen(false);
        setStopping(false);
        setError('');
        setStatus(ELSEWHERE);
        widget()?.terminal.blur();
      }
    },
    [widget, setOpen, setStopping, setError, closeChannel],
  );

  // A session that outlived the page, or a connection, with its kept events.
  const takeUp = useCallback(
    (state: string) =>
      conversationTake(id, (kept) => {
        setStatus(statusFromState(state));
        resetConversation(store, id, kept);
        setTakenUp(kept.events);
      }),
    [store, id],
  );

  // `focus`: the emulator takes the keyboard once the terminal runs (not for
  // one taken up as the page loads).
  const openSession = useCallback(async (focus = true) => {
    if (!isShell() || flags.current.open) return;
    setError('');
    setStatus(isAgentTool(dataRef.current.tool) ? LOGIN_CHECK_STATUS : 'iniciando');
    setOpen(true);
    setStopping(false);
    setTakenUp(NO_EVENTS);
    const generation = ++flags.current.generation;
    const view = widget();
    view?.fit();
    view?.reset();
    const cols = view?.terminal.cols || DEFAULT_GRID.cols;
    const rows = view?.terminal.rows || DEFAULT_GRID.rows;
    grid.current = { cols, rows };
    const current = dataRef.current;
    try {
      if (isAgentTool(current.tool)) {
        resetConversation(store, id);
        flags.current.mode = 'coordinated';
        setRunMode('coordinated');
        // A session that outlived the page (a reload) is taken up again: opening
        // it anew would be refused as already open.
        const snapshot = await agent_snapshot();
        const state = snapshot?.states?.[id];
        if (state && OPEN_STATES.includes(state)) return await takeUp(state);
        await agent_start(id);
        return;
      }
      flags.current.mode = 'pty';
      setRunMode('pty');
      closeChannel();
      const call = terminal_create<TerminalMessage>({ id, data: current, cols, rows }, (message) =>
        onMessage(generation, message),
      );
      channel.current = call.channel;
      await call.result;
      if (generation !== flags.current.generation || !flags.current.open) return;
      setStatus('ativo');
      if (focus) widget()?.terminal.focus();
    } catch (error) {
      if (generation !== flags.current.generation) return;
      closeChannel();
      setOpen(false);
      setStatus('erro');
      setError(errorText(error));
    }
  }, [store, id, widget, onMessage, setOpen, setStopping, setError, closeChannel, takeUp]);

  const stopSession = useCallback(async () => {
    if (flags.current.stopping || holdStop?.current()) return;
    const generation = flags.current.generation;
    setStopping(true);
    setStatus('encerrando');
    setError('');
    try {
      await (flags.current.mode === 'coordinated' ? agent_stop(id) : terminal_close(id));
      if (generation !== flags.current.generation) return;
      setOpen(false);
      setStopping(false);
      setStatus('encerrado');
      widget()?.terminal.blur();
      if (flags.current.mode === 'pty') {
        flags.current.generation++;
        closeChannel();
      }
    } catch (error) {
      setStopping(false);
      if (flags.current.open) setStatus('ativo');
      setError(errorText(error));
    }
  }, [id, widget, setStopping, setOpen, setError, closeChannel, holdStop]);

  // The coordinated session ended on the back end's side.
  const ended = useCallback(() => {
    setOpen(false);
    setStopping(false);
  }, [setOpen, setStopping]);

  // Keys and pastes the emulator produces go to the running pseudo-terminal.
  const write = useCallback(
    (text: string) => {
      if (!flags.current.open || flags.current.mode !== 'pty') return;
      terminal_write(id, text).catch((error) => setError(errorText(error)));
    },
    [id, setError],
  );

  // The body's grid changed: the pseudo-terminal follows.
  const resized = useCallback(
    (cols: number, rows: number) => {
      if (cols === grid.current.cols && rows === grid.current.rows) return;
      grid.current = { cols, rows };
      if (flags.current.open && flags.current.mode === 'pty') terminal_resize(id, cols, rows).catch(() => {});
    },
    [id],
  );

  // The session was closed from elsewhere (a saved change that needs a new one).
  useEffect(
    () =>
      onSessionReset(store, id, () => {
        setOpen(false);
        setStopping(false);
        flags.current.generation++;
        closeChannel();
        setStatus('encerrado');
        setError('');
      }),
    [store, id, setOpen, setStopping, setError, closeChannel],
  );

  // A shell another page started runs there (this page can take it up), and
  // one that ended there reads as ended here too.
  useEffect(
    () =>
      onTerminalsEvent(({ id: which, running }) => {
        if (which !== id || flags.current.open || isAgentTool(dataRef.current.tool)) return;
        if (running) setStatus(ELSEWHERE);
        else setStatus((now) => (now === ELSEWHERE || now === 'parado' ? 'encerrado' : now));
      }),
    [id],
  );

  // A prompt from elsewhere (the code viewer) joins an open coordinated session's
  // draft, or goes to a running shell as one paste.
  const insertPrompt = useCallback(
    async (text: string): Promise<boolean> => {
      if (!flags.current.open) return false;
      if (flags.current.mode === 'coordinated') {
        draft.setState((now) => ({ text: withPrompt(now.text, text) }));
        return true;
      }
      return terminal_write(id, bracketedPaste(text)).then(
        () => true,
        () => false,
      );
    },
    [id, draft],
  );

  // The events of a dropped connection are lost: an open coordinated session
  // is taken up again from what the back end kept, or ends if it ended meanwhile.
  const retake = useCallback(async () => {
    if (!flags.current.open || flags.current.mode !== 'coordinated') return;
    try {
      const state = (await agent_snapshot())?.states?.[id] ?? 'stopped';
      if (OPEN_STATES.includes(state)) return await takeUp(state);
      setOpen(false);
      setStatus(statusFromState(state));
    } catch {
      // The next connection tries again.
    }
  }, [id, takeUp, setOpen]);

  const latest = useRef({ openSession, stopSession, insertPrompt, retake });
  latest.current = { openSession, stopSession, insertPrompt, retake };
  useEffect(() => onReconnect(() => void latest.current.retake()), []);
  // Registered as the node is committed, before the page can paint its open
  // button: a click landing between the paint and a passive effect would be lost.
  useLayoutEffect(
    () =>
      sessions.register(id, {
        open: () => latest.current.openSession(),
        stop: () => latest.current.stopSession(),
        insertPrompt: (text) => latest.current.insertPrompt(text),
      }),
    [sessions, id],
  );

  // What still ran as the page loaded is taken up at once, whatever the
  // node's start mode: a running terminal never shows as stopped.
  const stillRunning = useApp((state) => state.stillRunning);
  const lookedAtLoad = useRef(false);
  useEffect(() => {
    if (!stillRunning || lookedAtLoad.current) return;
    lookedAtLoad.current = true;
    const running = isAgentTool(dataRef.current.tool) ? stillRunning.sessions : stillRunning.terminals;
    if (running.includes(id)) void latest.current.openSession(false);
  }, [stillRunning, id]);

  // The instance left the canvas: nothing of its session may stay running.
  useEffect(
    () => () => {
      flags.current.open = false;
      flags.current.generation++;
      closeChannel();
      if (isShell()) {
        terminal_close(id).catch(() => {});
        agent_stop(id).catch(() => {});
      }
    },
    [id, closeChannel],
  );

  return { status, open, stopping, runMode, takenUp, openSession, stopSession, ended, write, resized };
}

export type InstanceSession = ReturnType<typeof useInstanceSession>;
