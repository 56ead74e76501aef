// The live sessions of the instance nodes, by instance id: how commands and
// other views reach a node's session without being its parent.
export interface SessionHandle {
  open(): Promise<void>;
  stop(): Promise<void>;
  // Puts the text into the open session's prompt; false when no session is
  // open or it could not take the text.
  insertPrompt(text: string): Promise<boolean>;
}

export class SessionDirectory {
  private readonly handles = new Map<string, SessionHandle>();

  // A node registers its session while it is on a canvas; returns the
  // unregister function.
  register(instanceId: string, handle: SessionHandle): () => void {
    this.handles.set(instanceId, handle);
    return () => {
      if (this.handles.get(instanceId) === handle) this.handles.delete(instanceId);
    };
  }

  // An instance without a node has no session to open or stop.
  open(instanceId: string): Promise<void> {
    return this.handles.get(instanceId)?.open() ?? Promise.resolve();
  }

  stop(instanceId: string): Promise<void> {
    return this.handles.get(instanceId)?.stop() ?? Promise.resolve();
  }

  insertPrompt(instanceId: string, text: string): Promise<boolean> {
    return this.handles.get(instanceId)?.insertPrompt(text) ?? Promise.resolve(false);
  }
}
