// Keys an input method may be taking: while it composes (a Japanese word, an
// accent), its Enter picks the composed text and must not commit the field or
// send what it holds. Chromium marks that Enter with isComposing; WebKit may
// give it as key 229 once the composition has ended.
import type { KeyboardEvent } from 'react';

export const isComposing = (event: KeyboardEvent): boolean => event.nativeEvent.isComposing || event.keyCode === 229;

// Enter that ends an edit or sends: pressed by the user, not taken by an input method.
export const isCommitEnter = (event: KeyboardEvent): boolean => event.key === 'Enter' && !isComposing(event);
