// The three small workspace dialogs: new, rename and folder.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import type { FieldEdit } from '../../core/actions/edits_from_seen';
import {
  BLANK_SOURCE,
  createWorkspace,
  renameWorkspace,
  setWorkspaceFolder,
} from '../../core/actions/workspace_actions';
import { hasNativeDialogs } from '../../core/commands/bridge';
import { showFailure } from '../../core/notifications/toasts';
import { pickFolder } from '../common/pickers';
import type { Modal as ModalState } from '../../core/state/app_store';
import { useApp, usePage } from '../app_context';
import { Modal } from '../common/Modal';
import { OptionPicker } from '../common/OptionPicker';
import { useHeldForm } from '../common/held_form';
import { sourceOptions, sourceProposal } from './source_options';

const NAME_MAX = 50;

const TEXTS = {
  workspace: { title: 'Novo workspace', description: 'Escolha o nome e a pasta do projeto.', submit: 'Criar workspace' },
  rename: {
    title: 'Renomear workspace',
    description: 'Altere o nome desta aba. Terminais e ligações são preservados.',
    submit: 'Salvar nome',
  },
  'workspace-folder': {
    title: 'Pasta do workspace',
    description: 'Defina a pasta padrão para as próximas instâncias deste workspace.',
    submit: 'Salvar pasta',
  },
} as const;

export function WorkspaceDialog() {
  const modal = useApp((state) => state.modal);
  if (!modal || modal.kind === 'instance') return null;
  // A fresh form per opening.
  return <WorkspaceForm key={JSON.stringify(modal)} modal={modal} />;
}

function WorkspaceForm({ modal }: { modal: Exclude<ModalState, { kind: 'instance' }> }) {
  const page = usePage();
  const { store } = page;
  const workspaces = useApp((state) => state.workspaces);
  const home = useApp((state) => state.home);
  const target = modal.kind === 'workspace' ? undefined : workspaces.find((ws) => ws.id === modal.workspaceId);
  const [source, setSource] = useState(BLANK_SOURCE);
  // The workspace's name and folder as stored, which the fields follow until
  // the user changes them (a new workspace's start from a blank name and the home folder).
  const [fresh] = useState(() => ({ name: '', cwd: home }));
  const path = ['workspaces', modal.kind === 'workspace' ? '' : modal.workspaceId];
  const form = useHeldForm(
    modal.kind === 'workspace' ? fresh : { name: target?.name ?? '', cwd: target?.cwd ?? '' },
    (field) => (modal.kind === 'workspace' ? undefined : page.editedAt([...path, field])),
    (fields) => page.gaveWay(fields.map((field) => [...path, field])),
  );
  const { name, cwd: folder } = form.value;
  const setName = (value: string) => form.change({ name: value });
  const setFolder = (value: string) => form.change({ cwd: value });
  const chooseFolder = () => {
    pickFolder(undefined, folder || home)
      .then((chosen) => chosen && setFolder(chosen))
      .catch((error) => showFailure(store, error));
  };
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.select(), []);

  const close = () => store.setState({ modal: null });
  const texts = TEXTS[modal.kind];
  const asksName = modal.kind !== 'workspace-folder';
  const asksFolder = modal.kind !== 'rename';
  const blocked = asksName && !name.trim();

  const chooseSource = (value: string) => {
    setSource(value);
    const proposal = sourceProposal(workspaces, value, home);
    form.change({ name: proposal.name, cwd: proposal.folder });
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (blocked) return;
    if (modal.kind === 'workspace') createWorkspace(store, source, name, folder);
    else {
      const edits = form.edits();
      if (modal.kind === 'rename') renameWorkspace(page, modal.workspaceId, (edits.name as FieldEdit<string> | undefined) ?? null);
      else setWorkspaceFolder(page, modal.workspaceId, (edits.cwd as FieldEdit<string> | undefined) ?? null);
    }
  };

  return (
    <Modal title={texts.title} description={texts.description} onClose={close} small>
      <form className="modal-form" onSubmit={submit}>
        {modal.kind === 'workspace' && (
          <div className="field">
            <span className="label">Começar de</span>
            <OptionPicker label="Começar de" value={source} onChange={chooseSource} options={sourceOptions(workspaces)} />
          </div>
        )}
        {asksName && (
          <label className="field">
            Nome do workspace
            <input
              ref={nameField}
              autoFocus
              required
              maxLength={NAME_MAX}
              placeholder="Ex.: Loja API"
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          </label>
        )}
        {asksFolder && (
          <div className="field">
            <label htmlFor="workspace-folder">Pasta do workspace</label>
            <div className="field-row">
              <input
                id="workspace-folder"
                autoFocus={!asksName}
                placeholder="Ex.: /home/voce/projetos/minha-api"
                value={folder}
                onChange={(event) => setFolder(event.target.value)}
              />
              {hasNativeDialogs() && (
                <button type="button" className="btn-secondary" onClick={chooseFolder}>
                  Escolher
                </button>
              )}
            </div>
            <p className="hint muted">
              Novas instâncias usam esta pasta por padrão. Cada terminal pode usar outra pasta. Instâncias já criadas
              mantêm sua pasta atual.
            </p>
          </div>
        )}
        <footer className="modal-actions">
          <button type="button" className="btn-secondary" onClick={close}>
            Cancelar
          </button>
          <button type="submit" className="btn-primary" disabled={blocked}>
            {texts.submit}
          </button>
        </footer>
      </form>
    </Modal>
  );
}
