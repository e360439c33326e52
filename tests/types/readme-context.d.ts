// The names that the snippets of the README and docs/ use without declaring
// them: what the surrounding program would hold. A snippet that declares one of them itself
// (its own `bcrypt`, say) shadows it.
declare const bcrypt: typeof import('bcrypt-native');
declare const password: string;
declare const attempt: string;
declare const stored: string;
declare const user: { name: string };
declare const users: Map<string, string>;
declare function saveHash(user: { name: string }, hash: string): Promise<void>;
declare const needsRehash: typeof import('bcrypt-native/inspect').needsRehash;
declare const DUMMY_HASH: string;
declare const username: string;
declare function findUser(name: string, callback: (error: Error | null, user?: { hash: string }) => void): void;
declare function reply(ok: boolean): void;
declare function next(error: unknown): void;
