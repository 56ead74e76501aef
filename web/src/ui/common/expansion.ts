// What the canvas offers its node views about the expanded node and following.
import { createContext, useContext } from 'react';

export interface Expansion {
  expandedId: string | null;
  toggle: (nodeId: string) => void;
  // The expanded view follows the work along links.
  follow: boolean;
  toggleFollow: () => void;
}

export const ExpansionContext = createContext<Expansion>({ expandedId: null, toggle: () => {}, follow: true, toggleFollow: () => {} });

export const useExpansion = () => useContext(ExpansionContext);
