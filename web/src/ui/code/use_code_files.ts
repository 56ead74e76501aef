// The viewer's files: the tree from code_tree (every 15 s), the open tabs,
// the active one and its live reload (every 2 s while it shows a file).
import { useCallback, useEffect, useRef, useState } from 'react';
import { code_read, code_stat, code_tree } from '../../core/commands/cards';
import type { CodeFile } from '../../core/code/code_file';
import { foldersOf } from '../../core/code/code_tree';
import { errorText } from '../../core/error_text';

export interface CodeTab {
  path: string;
  file: CodeFile | null;
  error: string;
  revealed: boolean;
}

export const TREE_EVERY_MS = 15000;
export const STAT_EVERY_MS = 2000;

export function useCodeFiles(folder: string) {
  const [files, setFiles] = useState<string[]>([]);
  const [treeError, setTreeError] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [tabs, setTabs] = useState<CodeTab[]>([]);
  const [active, setActive] = useState<string | null>(null);
  const tabsNow = useRef(tabs);
  tabsNow.current = tabs;

  useEffect(() => {
    let live = true;
    const load = () =>
      code_tree<string[]>(folder).then(
        (list) => live && (setFiles(list), setTreeError('')),
        (error: unknown) => live && setTreeError(errorText(error)),
      );
    void load();
    const timer = setInterval(() => void load(), TREE_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [folder]);

  const patchTab = useCallback((path: string, patch: Partial<CodeTab>) => {
    setTabs((now) => now.map((tab) => (tab.path === path ? { ...tab, ...patch } : tab)));
  }, []);

  const read = useCallback(
    (path: string) =>
      code_read<CodeFile>(folder, path).then(
        (file) => patchTab(path, { file, error: '' }),
        (error: unknown) => patchTab(path, { error: errorText(error) }),
      ),
    [folder, patchTab],
  );

  // Gives whether the file was already the active tab.
  const open = useCallback(
    (path: string): boolean => {
      setExpanded((now) => new Set([...now, ...foldersOf(path)]));
      const wasActive = active === path;
      setActive(path);
      if (!tabsNow.current.some((tab) => tab.path === path)) {
        const tab: CodeTab = { path, file: null, error: '', revealed: false };
        tabsNow.current = [...tabsNow.current, tab];
        setTabs(tabsNow.current);
        void read(path);
      }
      return wasActive;
    },
    [active, read],
  );

  const close = useCallback(
    (path: string) => {
      const index = tabsNow.current.findIndex((tab) => tab.path === path);
      if (index < 0) return;
      const rest = tabsNow.current.filter((tab) => tab.path !== path);
      setTabs(rest);
      if (active === path) setActive((rest[index] ?? rest[rest.length - 1])?.path ?? null);
    },
    [active],
  );

  const toggleFolder = (path: string) =>
    setExpanded((now) => {
      const next = new Set(now);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const activeTab = tabs.find((tab) => tab.path === active) ?? null;
  const shownPath = activeTab?.file ? activeTab.path : null;
  const shownStamp = activeTab?.file?.modified;

  // Errors are ignored: the next check tries again.
  useEffect(() => {
    if (shownPath === null) return;
    const timer = setInterval(() => {
      code_stat<number>(folder, shownPath).then(
        (stamp) => {
          if (stamp !== shownStamp) void read(shownPath);
        },
        () => {},
      );
    }, STAT_EVERY_MS);
    return () => clearInterval(timer);
  }, [folder, shownPath, shownStamp, read]);

  return { files, treeError, expanded, toggleFolder, tabs, activeTab, setActive, open, close, patchTab };
}
