// Update and onboarding commands.
import { invoke } from './bridge';
import { invokeWithChannel } from './channel_call';

export type UpdateProgress = { type: 'progress'; received: number; total?: number } | { type: 'installing' };

export const update_check = () => invoke<{ version: string; notes: string | null } | null>('update_check');
export const update_install = (onMessage: (message: UpdateProgress) => void) =>
  invokeWithChannel<void, UpdateProgress>('update_install', {}, onMessage, true);
export const onboarding_seen = () => invoke<boolean>('onboarding_seen');
export const onboarding_mark_seen = () => invoke<void>('onboarding_mark_seen');
