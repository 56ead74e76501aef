// An instance's isolated folder as its node follows it: the status, read on
// creation, every 15 seconds and after the agent's events; the open pull
// request of its branch; merging and discarding; and the pull-request offer
// made when a flow ends with something to send.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isShell } from '../../core/commands/bridge';
import { agent_pr_context, worktree_discard, worktree_merge, worktree_status } from '../../core/commands/agents';
import { errorText } from '../../core/error_text';
import { onAgentEvent } from '../../core/commands/events';
import { openPullRequest, type PrContext, type PullRequest, type WorktreeMergeResult, type WorktreeStatus } from '../../core/git/git_records';
import { prDoneText } from '../../core/git/pr_form';
import { mergeNotice, offerBody, offerTitle, somethingToSend } from '../../core/git/worktree_view';
import type { InstanceData } from '../../core/model/types';
import type { Notices } from '../common/use_notices';

// How often an isolated folder's state is read while nothing else asks for it.
export const WORKTREE_POLL_MS = 15_000;
const STATUS_EVENTS = new Set(['result', 'auto_result', 'state']);

export interface PrDraft {
  title: string;
  body: string;
}

export function useWorktree(id: string, data: InstanceData, statusText: string, notices: Notices) {
  const { notify, setError } = notices;
  const [status, setStatus] = useState<WorktreeStatus | null>(null);
  const [openPr, setOpenPr] = useState<PullRequest | null>(null);
  const [offer, setOffer] = useState<PrDraft | null>(null);
  const [dialog, setDialog] = useState<PrDraft | null>(null);
  const [merging, setMerging] = useState(false);
  const watched = isShell() && !!data.worktree;
  const offerPr = data.offerPr !== false;
  const offerOn = useRef(offerPr);
  offerOn.current = offerPr;

  const readStatus = useCallback(() => {
    if (!watched) return setStatus(null);
    worktree_status<WorktreeStatus>(id).then(
      (read) => setStatus(read?.branch ? read : null),
      () => setStatus(null),
    );
  }, [id, watched]);

  useEffect(() => {
    readStatus();
    if (!watched) return;
    const timer = setInterval(readStatus, WORKTREE_POLL_MS);
    return () => clearInterval(timer);
  }, [readStatus, watched, statusText]);

  const readContext = useCallback(
    () =>
      agent_pr_context<PrContext>(id).then((context) => {
        setOpenPr(openPullRequest(context));
        return context;
      }),
    [id],
  );
  const branch = status?.branch ?? '';
  useEffect(() => {
    if (branch) readContext().catch(() => {});
  }, [branch, readContext]);

  useEffect(
    () =>
      onAgentEvent((event) => {
        if (event.instanceId !== id) return;
        if (STATUS_EVENTS.has(event.kind)) readStatus();
        if (event.kind !== 'flow_report' || event.payload.interrupted || !offerOn.current) return;
        const task = String(event.payload.task ?? '');
        const answer = String(event.payload.answer ?? '');
        readContext().then(
          (context) => setOffer(somethingToSend(context) ? { title: offerTitle(task), body: offerBody(task, answer) } : null),
          () => setOffer(null),
        );
      }),
    [id, readStatus, readContext],
  );

  const merge = useCallback(async () => {
    if (merging) return;
    setMerging(true);
    try {
      const { text, kind } = mergeNotice(await worktree_merge<WorktreeMergeResult>(id), data.name);
      notify(text, kind);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setMerging(false);
      readStatus();
    }
  }, [id, data.name, merging, notify, setError, readStatus]);

  const discard = useCallback(async () => {
    try {
      await worktree_discard(id);
      setStatus(null);
      notify('Pasta isolada descartada.', 'info');
    } catch (failure) {
      setError(errorText(failure));
    }
  }, [id, notify, setError]);

  // The dialog opens with the offer's texts, or empty ones; the offer goes.
  const openDialog = useCallback((draft: PrDraft = { title: '', body: '' }) => {
    setOffer(null);
    setDialog(draft);
  }, []);
  const prDone = useCallback(
    (pr: PullRequest, updated: boolean) => {
      setOpenPr(pr);
      setDialog(null);
      notify(prDoneText(pr, updated), 'info');
      readStatus();
    },
    [notify, readStatus],
  );

  return {
    status,
    openPr,
    offer,
    dialog,
    merging,
    merge,
    discard,
    openDialog,
    closeDialog: () => setDialog(null),
    dropOffer: () => setOffer(null),
    prDone,
  };
}

export type Worktree = ReturnType<typeof useWorktree>;
