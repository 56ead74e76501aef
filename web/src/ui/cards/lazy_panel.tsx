// A card kind's side panel, loaded the first time one opens; an empty panel
// frame stands in until it arrives.
import { lazyView } from '../common/lazy_view';
import type { CardPanel } from './card_registry';

export const lazyPanel = (load: () => Promise<CardPanel>): CardPanel =>
  lazyView(load, () => <aside className="side-panel" />);
