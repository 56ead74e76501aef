// A tool's model catalogue as React state; answers for a tool no longer
// chosen, or after the asker is gone, are dropped.
import { useEffect, useState } from 'react';
import { isShell } from '../../core/commands/bridge';
import { isCatalogTool, loadCatalog, loadedCatalog, type CatalogState } from '../../core/agent/model_catalog';
import { errorText } from '../../core/error_text';

const IDLE: CatalogState = { status: 'idle' };

// Fetched only in the desktop application, for the tool chosen now; a new
// `generation` fetches again what was forgotten meanwhile.
export function useModelCatalog(tool: string, generation = 0): CatalogState {
  const [state, setState] = useState<CatalogState>(IDLE);
  useEffect(() => {
    if (!isShell() || !isCatalogTool(tool)) {
      setState(IDLE);
      return;
    }
    const known = loadedCatalog(tool);
    if (known) {
      setState({ status: 'ready', models: known });
      return;
    }
    let current = true;
    setState({ status: 'loading' });
    loadCatalog(tool).then(
      (models) => current && setState({ status: 'ready', models }),
      (error) => current && setState({ status: 'failed', error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [tool, generation]);
  return state;
}
