export const text = 'erster Stand';
