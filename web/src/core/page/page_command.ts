// A user command of the page: the name and label menus show, the key that runs
// it, when it can run and what it does. page_commands.ts registers them all.
import type { AppState } from '../state/app_store';
import type { PageContext } from './page_context';

// "Escape", or "Mod+" and a letter: Ctrl (Cmd on macOS) with that letter.
export type Shortcut = 'Escape' | `Mod+${string}`;

// What perform gives back: a state change for the runner to apply; a promise
// when the caller waits for the outcome (a failure rejects with the sentence to
// show); nothing when the command started work that reports its own outcome.
export type PageOutcome = Partial<AppState> | Promise<void> | void;

export interface PageCommand<Name extends string, Target> {
  readonly name: Name;
  readonly label: string;
  // The longer explanation a menu shows on hover.
  readonly title?: string;
  readonly shortcut?: Shortcut;
  available(context: PageContext, target: Target): boolean;
  // Throws the sentence to show when it cannot do its work.
  perform(context: PageContext, target: Target): PageOutcome;
}

export const always = (): boolean => true;
