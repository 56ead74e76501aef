// The notifier, the attention tracker and the corner notices of one
// application store. The canvases hold them: they start with the first canvas
// and stop with the last, so they run exactly once while the shell is shown.
import { useEffect } from 'react';
import { isShell } from '../../core/commands/bridge';
import { onAgentEvent } from '../../core/commands/events';
import { startAgentNotifier } from '../../core/notifications/agent_notifier';
import { startAttentionTracker, type AttentionMap, type AttentionTracker } from '../../core/notifications/attention_tracker';
import { createCornerNotices, type CornerNotices } from '../../core/notifications/corner_notices';
import { openInstance } from '../../core/notifications/open_instance';
import type { Workspace } from '../../core/model/types';
import { activeWorkspace, type AppStore } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { notification_permission, showNotification } from './desktop_notify';

interface AgentAlerts {
  notices: CornerNotices;
  holders: number;
  tracker?: AttentionTracker;
  stop?: () => void;
}

const alertsByStore = new WeakMap<AppStore, AgentAlerts>();

const sameMarks = (a: AttentionMap, b: AttentionMap) =>
  Object.keys(a).length === Object.keys(b).length && Object.entries(a).every(([id, mark]) => b[id] === mark);

export function alertsOf(store: AppStore): AgentAlerts {
  let alerts = alertsByStore.get(store);
  if (!alerts) alertsByStore.set(store, (alerts = { notices: createCornerNotices(), holders: 0 }));
  return alerts;
}

function start(store: AppStore, alerts: AgentAlerts): void {
  const tracker = startAttentionTracker((attention) => {
    if (!sameMarks(attention, store.getState().attention)) store.setState({ attention });
  }, onAgentEvent);
  const instanceData = (id: string) =>
    store
      .getState()
      .workspaces.flatMap((workspace) => workspace.nodes)
      .find((node) => node.id === id)?.data;
  const stopNotifier = isShell()
    ? startAgentNotifier(
        {
          settings: () => store.getState().notifications,
          cardName: (id) => instanceData(id)?.name,
          visible: (id) => {
            const state = store.getState();
            return !state.settingsOpen && activeWorkspace(state).nodes.some((node) => node.id === id);
          },
          onNotice: (notice) => alerts.notices.add(notice),
          onOpen: (id) => openInstance(store, id, true),
        },
        {
          events: onAgentEvent,
          hasFocus: () => document.hasFocus(),
          onFocus: (handler) => {
            window.addEventListener('focus', handler);
            return () => window.removeEventListener('focus', handler);
          },
          permission: notification_permission,
          notify: showNotification,
        },
      )
    : () => {};
  alerts.tracker = tracker;
  alerts.stop = () => {
    stopNotifier();
    tracker.stop();
    alerts.tracker = undefined;
  };
}

function hold(store: AppStore): () => void {
  const alerts = alertsOf(store);
  if (alerts.holders++ === 0) start(store, alerts);
  return () => {
    if (--alerts.holders === 0) alerts.stop?.();
  };
}

// Held by every canvas; the one in view also marks its instances as seen
// while the window has focus.
export function useAgentAlerts(workspace: Workspace, inView: boolean): void {
  const store = useAppStore();
  const focused = useApp((state) => state.windowFocused);
  const attention = useApp((state) => state.attention);
  useEffect(() => hold(store), [store]);
  useEffect(() => {
    if (inView && focused) alertsOf(store).tracker?.seen(workspace.nodes.map((node) => node.id));
  }, [store, workspace.nodes, inView, focused, attention]);
}
