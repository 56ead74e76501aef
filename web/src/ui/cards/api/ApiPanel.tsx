// The API card's settings beside the canvas: name, base URL, authentication,
// headers of every call, agents' permission, production mark, description and
// which instances may call it.
import { useState } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import { changeCardPartFrom, type FieldEdit } from '../../../core/actions/edits_from_seen';
import type { ApiHeader } from '../../../core/api/api_card_model';
import { cardsOf } from '../../../core/model/cards';
import { lostMessage } from '../../../core/model/snapshot_rebase';
import type { ApiCard, CardBase, Workspace } from '../../../core/model/types';
import { valueAt } from '../../../core/model/value_paths';
import { showToast } from '../../../core/notifications/toasts';
import type { AppState } from '../../../core/state/app_store';
import { usePage } from '../../app_context';
import { StoredInput } from '../../common/StoredInput';
import { isCommitEnter } from '../../common/enter_commits';
import { OptionPicker } from '../../common/OptionPicker';
import { CardPanel } from '../CardPanel';
import { trimmed, useCardField } from '../use_card_field';
import { CardPanelEnd } from '../CardPanelEnd';
import { CardSecretsNotice, useSecretPlace } from '../CardSecretsPlace';
import { ProductionConfirm } from '../ProductionConfirm';
import { HeaderListEditor } from './HeaderListEditor';

const AUTH_OPTIONS = [
  { value: 'none', label: 'Sem autenticação' },
  { value: 'bearer', label: 'Bearer token', description: 'Authorization: Bearer …' },
  { value: 'basic', label: 'Usuário e senha', description: 'Authorization: Basic …' },
  { value: 'header', label: 'Chave em header', description: 'Ex.: X-API-Key' },
];
const ACCESS_OPTIONS = [
  { value: 'read', label: 'Somente leitura', description: 'Os agentes só fazem GET, HEAD e OPTIONS' },
  { value: 'write', label: 'Leitura e escrita', description: 'Os agentes podem usar POST, PUT, PATCH e DELETE' },
];

// The card as the store holds it now.
const storedCard = (state: AppState, workspaceId: string, id: string): ApiCard | undefined => {
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  return workspace && (cardsOf(workspace, 'apis').find((entry) => entry.id === id) as ApiCard | undefined);
};

const storedHeaders = (card: ApiCard | undefined): ApiHeader[] => (card?.headers ?? []) as ApiHeader[];

export function ApiPanel({ workspace, card: base }: { workspace: Workspace; card: CardBase }) {
  const page = usePage();
  const { store } = page;
  const card = base as ApiCard;
  const target = { workspaceId: workspace.id, list: 'apis' as const, card };
  const name = useCardField(target, 'name', { stored: trimmed });
  const baseUrl = useCardField(target, 'baseUrl', { stored: trimmed });
  const [confirmWrite, setConfirmWrite] = useState(false);

  const cardAt = { workspace: workspace.id, list: 'apis' as const, card };
  const secretPlace = useSecretPlace(cardAt, 'Ele');
  const change = (patch: Partial<ApiCard>) => changeCard(store, workspace.id, 'apis', card.id, patch);
  const stored = () => storedCard(store.getState(), workspace.id, card.id);
  const auth = card.auth;
  const setAuth = (patch: Partial<ApiCard['auth']>) => change({ auth: { ...(stored()?.auth ?? auth), ...patch } });
  // A typed part of the card goes to it as an edit from what it showed.
  const partText = (part: string[], member: string, name: string) => ({
    path: ['workspaces', workspace.id, 'apis', card.id, ...part, member],
    select: (state: AppState) => {
      const value = (valueAt(storedCard(state, workspace.id, card.id), part) as Record<string, unknown> | undefined)?.[member];
      return typeof value === 'string' ? value : '';
    },
    write: (edit: FieldEdit<string>) => {
      const written = changeCardPartFrom(page, workspace.id, 'apis', card.id, part, { [member]: edit });
      if (written === undefined) showToast(store, lostMessage([name]), 'error');
    },
  });
  const chooseAccess = (value: string) => {
    if (value === 'write' && card.production && !card.write) {
      setConfirmWrite(true);
      return;
    }
    setConfirmWrite(false);
    change({ write: value === 'write' });
  };
  const enter = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (isCommitEnter(event)) event.currentTarget.blur();
  };

  return (
    <CardPanel label="API" kind="API" title={card.name || 'Sem nome'} closeLabel="Fechar API">
      <label className="field">
        <span>Nome</span>
        <input
          value={name.value}
          placeholder="pedidos, backend…"
          onChange={(event) => name.edit(event.target.value)}
          onBlur={name.commit}
          onKeyDown={enter}
        />
        <small>É pelo nome que você pede ("chama a API de pedidos").</small>
      </label>
      <label className="field">
        <span>URL base</span>
        <input
          value={baseUrl.value}
          placeholder="http://localhost:3000/api"
          onChange={(event) => baseUrl.edit(event.target.value)}
          onBlur={baseUrl.commit}
          onKeyDown={enter}
        />
        <small>Os agentes só conseguem chamar endereços desta origem.</small>
      </label>
      <div className="field">
        <span className="label">Autenticação</span>
        <OptionPicker
          label="Autenticação da API"
          value={auth.kind || 'none'}
          options={AUTH_OPTIONS}
          onChange={(kind) => setAuth({ kind })}
        />
        {auth.kind === 'bearer' && (
          <label className="field">
            <span>Token</span>
            <StoredInput type="password" {...partText(['auth'], 'token', 'o token')} />
          </label>
        )}
        {auth.kind === 'basic' && (
          <>
            <label className="field">
              <span>Usuário</span>
              <input value={auth.user} onChange={(event) => setAuth({ user: event.target.value })} />
            </label>
            <label className="field">
              <span>Senha</span>
              <StoredInput type="password" {...partText(['auth'], 'password', 'a senha')} />
            </label>
          </>
        )}
        {auth.kind === 'header' && (
          <>
            <label className="field">
              <span>Header</span>
              <input value={auth.header} onChange={(event) => setAuth({ header: event.target.value })} />
            </label>
            <label className="field">
              <span>Valor</span>
              <StoredInput type="password" {...partText(['auth'], 'token', 'o token')} />
            </label>
          </>
        )}
        {auth.kind && auth.kind !== 'none' && (
          <small>O Kestrova aplica a autenticação em cada chamada: o agente não vê o segredo. {secretPlace}</small>
        )}
        <CardSecretsNotice {...cardAt} />
      </div>
      <div className="field">
        <span className="label">Headers em todas as chamadas</span>
        <HeaderListEditor
          headers={card.headers as ApiHeader[]}
          label="Header"
          change={(update) => change({ headers: update(storedHeaders(stored())) })}
          text={(header, member, props) => (
            <StoredInput {...props} {...partText(['headers', header.id], member, header.key ? `“${header.key}”` : 'um header')} />
          )}
        />
      </div>
      <div className="field">
        <span className="label">Permissão dos agentes</span>
        <OptionPicker
          label="Permissão da API"
          value={card.write ? 'write' : 'read'}
          options={ACCESS_OPTIONS}
          onChange={chooseAccess}
        />
        {confirmWrite && (
          <ProductionConfirm
            text="Esta API é de produção. Com escrita liberada, o agente pode criar, alterar e apagar dados reais."
            onConfirm={() => {
              setConfirmWrite(false);
              change({ write: true });
            }}
            onCancel={() => setConfirmWrite(false)}
          />
        )}
      </div>
      <label className="check">
        <input
          type="checkbox"
          checked={card.production}
          onChange={(event) =>
            change(event.target.checked ? { production: true, write: false } : { production: false })
          }
        />
        <span>API de produção</span>
        <small>Destaca o card, pede confirmação para liberar escrita e avisa o agente para confirmar antes de alterar dados.</small>
      </label>
      <CardPanelEnd
        workspace={workspace}
        card={card}
        list="apis"
        placeholder="Ex.: API do backend local; a documentação está em /docs."
        accessTitle="Instâncias com acesso"
        accessNote="Funciona nas sessões coordenadas, a partir da próxima tarefa."
        storeLinks={(links) => change({ links })}
      />
    </CardPanel>
  );
}
