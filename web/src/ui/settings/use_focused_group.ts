// A group of "Contas" that a tool without a login asked for is brought into view.
import { useEffect, useRef } from 'react';
import { useApp } from '../app_context';

export function useFocusedGroup<E extends HTMLElement>(tool: string) {
  const element = useRef<E>(null);
  const focus = useApp((state) => state.accountsFocus);
  const request = focus?.tool === tool ? focus.request : 0;
  useEffect(() => {
    if (request) element.current?.scrollIntoView({ block: 'start' });
  }, [request]);
  return { ref: element, focused: request > 0 };
}
