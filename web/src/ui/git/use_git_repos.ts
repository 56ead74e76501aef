// The Git panel's state: the workspace's repositories, reloaded when its
// folders change, after agent results and when the window comes back; the
// instances' session states; the detected IDEs; the pull-request context of
// each repository while the panel is open; the running action and errors.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { agent_snapshot } from '../../core/commands/agents';
import { git_repos, github_pr_context, ide_list, type IdeEntry } from '../../core/commands/git';
import { errorText } from '../../core/error_text';
import { onAgentEvent } from '../../core/commands/events';
import { instanceFolders } from '../../core/git/git_panel';
import type { PrContext, RepoStatus } from '../../core/git/git_records';
import type { Workspace } from '../../core/model/types';
import { showToast } from '../../core/notifications/toasts';
import type { AppStore } from '../../core/state/app_store';
import { useAppStore } from '../app_context';

// What else shows a repository's state reads it again.
const repoChanged = (store: AppStore) => store.setState((state) => ({ repoChanges: state.repoChanges + 1 }));

// Agent results come in bursts; one reload follows the last of them.
export const RELOAD_DELAY_MS = 600;

export function useGitRepos(workspace: Workspace, open: boolean) {
  const store = useAppStore();
  const [repos, setRepos] = useState<RepoStatus[]>([]);
  const [loading, setLoading] = useState(false);
  const [states, setStates] = useState<Record<string, string>>({});
  const [ides, setIdes] = useState<IdeEntry[] | null>(null);
  const [contexts, setContexts] = useState<Record<string, PrContext>>({});
  const [busyRoot, setBusyRoot] = useState<string | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const foldersKey = JSON.stringify(instanceFolders(workspace));
  const cwd = workspace.cwd;
  const latest = useRef(0);

  // A reload started after another wins over it.
  const reload = useCallback(async () => {
    const call = ++latest.current;
    setLoading(true);
    try {
      const read = await git_repos<RepoStatus>(cwd, JSON.parse(foldersKey) as string[]);
      if (call === latest.current) setRepos(read);
    } catch (failure) {
      if (call === latest.current) showToast(store, `Não foi possível ler os repositórios: ${errorText(failure)}`, 'error');
    } finally {
      if (call === latest.current) setLoading(false);
    }
  }, [store, cwd, foldersKey]);

  useEffect(() => void reload(), [reload]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(() => void reload(), RELOAD_DELAY_MS);
    };
    const unsubscribe = onAgentEvent((event) => {
      if (event.kind === 'result') later();
      else if (event.kind === 'state') setStates((current) => ({ ...current, [event.instanceId]: String(event.payload.state) }));
    });
    window.addEventListener('focus', later);
    return () => {
      clearTimeout(timer);
      unsubscribe();
      window.removeEventListener('focus', later);
    };
  }, [reload]);

  const loadIdes = useCallback(() => void ide_list().then(setIdes, () => {}), []);
  const idesLoaded = ides !== null;
  useEffect(() => {
    if (!open) return;
    void reload();
    agent_snapshot().then(
      (snapshot) => setStates(snapshot?.states ?? {}),
      () => {},
    );
    if (!idesLoaded) loadIdes();
  }, [open, reload, idesLoaded, loadIdes]);

  const readContext = useCallback((root: string) => {
    github_pr_context<PrContext>(root).then(
      (context) => setContexts((current) => ({ ...current, [root]: context })),
      () => {},
    );
  }, []);
  const branchesKey = JSON.stringify(repos.map((repo) => [repo.root, repo.branch]));
  useEffect(() => {
    if (!open) return;
    for (const [root, branch] of JSON.parse(branchesKey) as [string, string][]) if (branch) readContext(root);
  }, [open, branchesKey, readContext]);

  // "Atualizar": the list read anew, without the errors of earlier actions.
  const refresh = useCallback(() => {
    setErrors({});
    void reload();
  }, [reload]);

  // A repository's new status replaces its entry, keeping the entry's paths.
  const showStatus = useCallback(
    (root: string, status: RepoStatus) => {
      setRepos((current) => current.map((repo) => (repo.root === root ? { ...status, paths: repo.paths } : repo)));
      repoChanged(store);
    },
    [store],
  );

  // Runs one repository's command and shows the status it returns.
  const runAction = useCallback(
    async (root: string, command: () => Promise<RepoStatus>, done: (status: RepoStatus) => string): Promise<boolean> => {
      setBusyRoot(root);
      setErrors(({ [root]: _cleared, ...rest }) => rest);
      try {
        const status = await command();
        showStatus(root, status);
        showToast(store, done(status));
        return true;
      } catch (failure) {
        setErrors((current) => ({ ...current, [root]: errorText(failure) }));
        // A push that failed may leave its commit behind.
        repoChanged(store);
        void reload();
        return false;
      } finally {
        setBusyRoot(null);
      }
    },
    [store, reload, showStatus],
  );

  return useMemo(
    () => ({ repos, loading, states, ides: ides ?? [], contexts, busyRoot, errors, reload, refresh, readContext, runAction, showStatus, loadIdes }),
    [repos, loading, states, ides, contexts, busyRoot, errors, reload, refresh, readContext, runAction, showStatus, loadIdes],
  );
}

export type GitRepos = ReturnType<typeof useGitRepos>;
