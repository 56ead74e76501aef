// What the canvas offers its node views about the expanded node.
import { createContext, useContext } from 'react';

export interface Expansion {
  expandedId: string | null;
  toggle: (nodeId: string) => void;
}

export const ExpansionContext = createContext<Expansion>({ expandedId: null, toggle: () => {} });

export const useExpansion = () => useContext(ExpansionContext);
