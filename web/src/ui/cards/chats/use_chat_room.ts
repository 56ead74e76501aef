// The chat room of a card, made once per card id over the page's commands and
// the interface store, and fed the agent events while the card is on screen.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import { waitUntilIdle } from '../../../core/agent/agent_waits';
import { agent_clear, agent_send, chat_stop } from '../../../core/commands/agents';
import { chatAgents } from '../../../core/chat/chat_members';
import { createChatRoom, type ChatStopResult } from '../../../core/chat/chat_room';
import { onAgentEvent } from '../../../core/commands/events';
import { newId } from '../../../core/ids';
import { image_scale } from '../../../core/images/image_scale';
import { runPageCommand } from '../../../core/page/page_commands';
import { resetConversation } from '../../../core/state/instance_resets';
import { canvasSurface } from '../../../host/canvas_image_surface';
import { usePage } from '../../app_context';

// How long the card's notice line stays.
const NOTICE_MS = 4_000;

export function useChatRoom(workspaceId: string, cardId: string) {
  const page = usePage();
  const { store } = page;
  const [notice, setNotice] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const showNotice = useCallback((text: string) => {
    clearTimeout(timer.current);
    setNotice(text);
    timer.current = setTimeout(() => setNotice(''), NOTICE_MS);
  }, []);

  const room = useMemo(() => {
    // Read from the store at each use: several messages may be added before the node draws again.
    const workspace = () => store.getState().workspaces.find((entry) => entry.id === workspaceId);
    const card = () => (workspace()?.chats ?? []).find((entry) => entry.id === cardId) ?? { id: cardId, position: { x: 0, y: 0 }, links: [], name: '', messages: [] };
    return createChatRoom({
      chatId: cardId,
      card,
      agents: () => chatAgents(workspace(), card()),
      change: (patch) => changeCard(store, workspaceId, 'chats', cardId, patch),
      send: (id, text, images, display) => agent_send({ id, text, images }, { chat: cardId, display }),
      stop: () => chat_stop<ChatStopResult>(cardId),
      clear: agent_clear,
      openSession: (instanceId) => void runPageCommand(page, 'open-session', { instanceId }),
      waitUntilIdle,
      resetConversation: (instanceId) => resetConversation(store, instanceId),
      historyCopy: (image) => image_scale(image, canvasSurface),
      copy: (text) => page.clipboard.writeText(text),
      notice: showNotice,
      now: Date.now,
      newId,
    });
  }, [page, store, workspaceId, cardId, showNotice]);

  useEffect(() => onAgentEvent(room.handle), [room]);
  useEffect(() => () => clearTimeout(timer.current), []);

  return { room, notice, showNotice };
}
