// Every user command of the page, registered here under its own name: the
// instance node's menu and buttons find them by name, the window's keys (from
// start-up on) by shortcut, and the runner applies what they change.
import {
  copyInstanceCommand,
  copySelection,
  duplicateInstance,
  editInstance,
  openSession,
  removeInstanceCommand,
  stopSession,
  toggleCoordinated,
} from './instance_commands';
import { showFailure } from '../notifications/toasts';
import type { PageCommand } from './page_command';
import type { PageContext } from './page_context';
import { closeOverlays, copySelectedInstance, openSearch, pasteInstanceCommand, type KeyTarget } from './shell_commands';

const COMMANDS = [
  closeOverlays,
  openSearch,
  copySelectedInstance,
  pasteInstanceCommand,
  copySelection,
  editInstance,
  duplicateInstance,
  copyInstanceCommand,
  openSession,
  stopSession,
  removeInstanceCommand,
  toggleCoordinated,
] as const;

type Registered = (typeof COMMANDS)[number];
export type PageCommandName = Registered['name'];
type Named<N extends PageCommandName> = Extract<Registered, { name: N }>;
export type TargetOf<N extends PageCommandName> = Parameters<Named<N>['perform']>[1];
// The commands run for one kind of target.
export type CommandNameFor<Target> = { [N in PageCommandName]: TargetOf<N> extends Target ? N : never }[PageCommandName];
// The commands the window's keys run.
export type KeyCommandName = CommandNameFor<KeyTarget>;

// A name given twice is a mistake caught as the page loads.
export function commandTable<C extends { readonly name: string }>(commands: readonly C[]): ReadonlyMap<string, C> {
  const table = new Map<string, C>();
  for (const command of commands) {
    if (table.has(command.name)) throw new Error(`O comando ${command.name} está registrado duas vezes.`);
    table.set(command.name, command);
  }
  return table;
}

const TABLE = commandTable<Registered>(COMMANDS);

export function pageCommand<N extends PageCommandName>(name: N): PageCommand<N, TargetOf<N>> {
  return TABLE.get(name) as unknown as PageCommand<N, TargetOf<N>>;
}

export function pageCommandAvailable<N extends PageCommandName>(context: PageContext, name: N, target: TargetOf<N>): boolean {
  return pageCommand(name).available(context, target);
}

// Runs an available command and applies the state change it returns; gives back
// the promise of a command whose outcome the caller waits for.
export function runPageCommand<N extends PageCommandName>(
  context: PageContext,
  name: N,
  target: TargetOf<N>,
): Promise<void> | undefined {
  const command = pageCommand(name);
  if (!command.available(context, target)) return undefined;
  const outcome = command.perform(context, target);
  if (outcome instanceof Promise) return outcome;
  if (outcome) context.store.setState(outcome);
  return undefined;
}

// Runs a command for a gesture that waits for no outcome (a button, a key): a
// failure, thrown at once or later, shows as a toast rather than nowhere.
export function runReportedCommand<N extends PageCommandName>(context: PageContext, name: N, target: TargetOf<N>): void {
  try {
    runPageCommand(context, name, target)?.catch((error: unknown) => showFailure(context.store, error));
  } catch (error) {
    showFailure(context.store, error);
  }
}

export function shortcutCommand(shortcut: string): KeyCommandName | undefined {
  return COMMANDS.find((command) => 'shortcut' in command && command.shortcut === shortcut)?.name as
    | KeyCommandName
    | undefined;
}
