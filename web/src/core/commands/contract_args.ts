// The argument objects the back end's command table asks for, read from its
// contract: a call with a name or a key the table does not have fails to compile.
import type { commandContract } from './contract';

type Contract = typeof commandContract;
export type CommandName = keyof Contract;
type Kinds<N extends CommandName> = Contract[N]['args'];

// A channel travels as its reference.
interface ChannelReference {
  toJSON(): string;
}

// What the page passes for a kind; records are each wrapper's own business.
type ValueOf<Kind> = Kind extends 'text'
  ? string
  : Kind extends 'boolean'
    ? boolean
    : Kind extends 'count' | 'number'
      ? number
      : Kind extends 'list of texts'
        ? readonly string[]
        : Kind extends 'channel'
          ? ChannelReference
          : Kind extends `list of ${string}`
            ? readonly unknown[]
            : unknown;

// A kind starting with "optional " may be absent or null.
type OptionalKey<N extends CommandName, K extends keyof Kinds<N>> = Kinds<N>[K] extends `optional ${string}` ? K : never;
type RequiredKey<N extends CommandName, K extends keyof Kinds<N>> = Kinds<N>[K] extends `optional ${string}` ? never : K;

export type CommandArgs<N extends CommandName> = {
  -readonly [K in keyof Kinds<N> as RequiredKey<N, K>]: ValueOf<Kinds<N>[K]>;
} & {
  -readonly [K in keyof Kinds<N> as OptionalKey<N, K>]?: (Kinds<N>[K] extends `optional ${infer Kind}` ? ValueOf<Kind> : never) | null;
};

// The commands whose request is a raw body instead of named arguments.
export type RawCommand = { [N in CommandName]: Contract[N] extends { raw: true } ? N : never }[CommandName];
type ArgumentCommand = Exclude<CommandName, RawCommand>;

// invoke's arguments: the name, then the argument object unless it has no keys.
export type CommandCall = {
  [N in ArgumentCommand]: keyof Kinds<N> extends never ? [cmd: N] : [cmd: N, args: CommandArgs<N>];
}[ArgumentCommand];

// The commands that stream their messages through the channel under onEvent.
export type ChannelCommand = { [N in ArgumentCommand]: Kinds<N> extends { onEvent: 'channel' } ? N : never }[ArgumentCommand];

// A streaming command's name and arguments without its channel, which the
// call adds, then the message handler and whether the channel closes with the call.
export type ChannelCall<M> = {
  [N in ChannelCommand]: [cmd: N, args: Omit<CommandArgs<N>, 'onEvent'>, onMessage: (message: M) => void, closeOnSettle: boolean];
}[ChannelCommand];
