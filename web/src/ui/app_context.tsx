// The page's context and its interface store for the components below the shell.
import { createContext, useContext, type ReactNode } from 'react';
import { useStore } from 'zustand';
import type { PageContext } from '../core/page/page_context';
import type { AppState, AppStore } from '../core/state/app_store';

const StoreContext = createContext<AppStore | null>(null);
const PageContextHolder = createContext<PageContext | null>(null);

export const StoreProvider = StoreContext.Provider;

// The page and, below it, its store.
export function PageProvider({ page, children }: { page: PageContext; children?: ReactNode }) {
  return (
    <PageContextHolder.Provider value={page}>
      <StoreProvider value={page.store}>{children}</StoreProvider>
    </PageContextHolder.Provider>
  );
}

export function usePage(): PageContext {
  const page = useContext(PageContextHolder);
  if (!page) throw new Error('usePage outside PageProvider');
  return page;
}

export function useAppStore(): AppStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error('useAppStore outside StoreProvider');
  return store;
}

export function useApp<T>(selector: (state: AppState) => T): T {
  return useStore(useAppStore(), selector);
}
