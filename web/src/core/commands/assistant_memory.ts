// Workspace assistant and memory server commands.
import { invoke } from './bridge';

export const assistant_start = (workspace: string, cwd: string, model: string) =>
  invoke<void>('assistant_start', { workspace, cwd, model });
export const assistant_send = (workspace: string, text: string) => invoke<void>('assistant_send', { workspace, text });
export const assistant_interrupt = (workspace: string) => invoke<void>('assistant_interrupt', { workspace });
export const assistant_reset = (workspace: string) => invoke<void>('assistant_reset', { workspace });
export const assistant_stop = (workspace: string) => invoke<void>('assistant_stop', { workspace });
export const assistant_claim = (id: string) => invoke<boolean>('assistant_claim', { id });
export const assistant_reply = (id: string, result: unknown, error?: string) =>
  invoke<void>('assistant_reply', error === undefined ? { id, result } : { id, result, error });

export interface LlmSettings {
  provider: string;
  model: string;
  baseUrl: string;
  effort: string;
}

export const memory_overview = <Overview>() => invoke<Overview>('memory_overview');
export const memory_setup = <Setup>() => invoke<Setup>('memory_setup');
export const memory_start_server = () => invoke<void>('memory_start_server');
export const memory_open_web = () => invoke<void>('memory_open_web');
export const memory_web_password = () => invoke<string>('memory_web_password');
export const memory_save_llm = <Setup>(settings: LlmSettings, key: string) =>
  invoke<Setup>('memory_save_llm', { settings, key });
export const memory_install = <Setup>(captureClaude: boolean) => invoke<Setup>('memory_install', { captureClaude });
export const memory_models = (provider: string, baseUrl: string, key: string) =>
  invoke<string[]>('memory_models', { provider, baseUrl, key });
