// A file's bytes as base64, as the web view's file reader gives them.
import type { PickedFile } from '../commands/agents';

export const fileBase64 = async (file: PickedFile): Promise<string> => Buffer.from(await file.arrayBuffer()).toString('base64');
